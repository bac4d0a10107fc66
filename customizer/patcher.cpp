/*
 * Goes through the machine table in order and patches each executable it can find. For one row the
 * text is compiled into a block in memory, the block's place in the file is found by its
 * signature, and the pool size is compared before anything is written. One Run carries the block
 * and the compiler from row to row, so values set for one machine are there when the next is
 * compiled. A Stop from any row ends the loop, but files already written stay patched.
 */
#include "customizer/patcher.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>

#include "config/config_area.h"
#include "customizer/compiler.h"
#include "customizer/history_stamp.h"

namespace vx {

namespace {

enum class RowResult { Done, Stop };

std::string joinPath(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

// The error_code overload keeps a missing path from throwing; the trial open then rules out files
// that exist but cannot be read.
bool readable(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream probe(path, std::ios::binary);
    return static_cast<bool>(probe);
}

// `compiler` holds references to `area` and `out`, so both must be declared before it, and a
// copied Run would still compile into the old one's block.
struct Run {
    std::ostream& out;
    std::string textPath;
    std::string dir;
    ConfigArea area = ConfigArea::start();
    ConfigCompiler compiler{area, out};
    int found = 0;
    int errors = 0;

    RowResult processRow(int index);
};

RowResult Run::processRow(int index) {
    // Executables here have no extension: try the name as given, then without ".exe".
    const std::string_view listed = kMachines[static_cast<std::size_t>(index)].executable;
    std::string name(listed);
    std::string path = joinPath(dir, name);
    if (!readable(path)) {
        name = std::string(listed.substr(0, listed.size() - 4));
        path = joinPath(dir, name);
        if (!readable(path)) return RowResult::Done;
    }

    const std::optional<int> result = compiler.compileConfiguration(textPath, index);
    if (!result) return RowResult::Stop;
    errors = *result;
    if (errors != 0) return RowResult::Stop;

    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) return RowResult::Done;
    ++found;

    std::array<char, kSearchWindowSize> window{};
    file.seekg(static_cast<std::streamoff>(kSearchWindowOffset));
    file.read(window.data(), window.size());
    // A file that ends inside the window sets the fail state; gcount tells how much arrived, and
    // clear() is needed before the later seeks can work.
    const std::size_t got = file ? window.size() : static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0));
    file.clear();

    // The signature must lie wholly inside what was read; so must the pool-size word.
    const auto& block = area.bytes();
    // `got` doubles as the "not found" value, since a match starts below it.
    std::size_t at = got;
    for (std::size_t i = 0; i < got; ++i) {
        if (window[i] == '[' && i + kSignature.size() <= got &&
            std::memcmp(window.data() + i, block.data(), kSignature.size()) == 0) {
            at = i;
            break;
        }
    }
    char line[128];
    if (at == got) {
        std::snprintf(line, sizeof line, "%s:Illigal version\n", name.c_str());
        out << line;
        ++errors;
        return RowResult::Stop;
    }
    const std::size_t word = at + kOffsetPoolSize;
    const unsigned poolSize = word + 2 <= got ? static_cast<unsigned char>(window[word]) |
                                                    (static_cast<unsigned char>(window[word + 1]) << 8)
                                              : 0u;
    if (poolSize != kPoolSize) {
        std::snprintf(line, sizeof line, "%s:Illigal custsize\n", name.c_str());
        out << line;
        ++errors;
        return RowResult::Stop;
    }

    std::error_code ec;
    // Taken before the write, which changes it, and put back only after close, when no buffered
    // output is left to change it again.
    const auto stamp = std::filesystem::last_write_time(path, ec);
    const bool haveStamp = !ec;
    // The match index counts from the window start: a signature at index 100 lies at file offset
    // 35428.
    file.seekp(static_cast<std::streamoff>(kSearchWindowOffset + at));
    file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    file.seekp(0, std::ios::end);
    file.flush();
    file.close();
    if (haveStamp) std::filesystem::last_write_time(path, stamp, ec);

    std::snprintf(line, sizeof line, "%s: %d bytes free\n", name.c_str(), static_cast<int>(compiler.freeSpace()));
    out << line;
    return RowResult::Done;
}

}  // namespace

int runCustomizer(std::span<const std::string> args, std::ostream& out, ExpandedMemory& ems) {
    out << kCustomizerBanner << '\n';
    Run run{out, args.size() > 1 ? args[1] : std::string("vx.cfg"), args.size() > 2 ? args[2] : std::string()};
    for (int i = 0; i < kMachineCount; ++i) {
        if (run.processRow(i) == RowResult::Stop) break;
    }
    if (run.found == 0 && run.errors == 0) out << "Not found exe file.";
    out.flush();
    spoilHistoryStamp(ems);
    return 0;
}

}  // namespace vx
