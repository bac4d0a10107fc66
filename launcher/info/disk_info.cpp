/*
 * Turns the drive figures held in a Panel into text lines and shows them in a box until a key is
 * pressed. The lines are built apart from the drawing, so they depend on the Panel alone.
 */
#include "launcher/info/disk_info.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "launcher/screen/text_format.h"

namespace vx {

namespace {

std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

DiskInfoLines diskInfoLines(const Panel& panel) {
    DiskInfoLines out;
    const std::uint32_t total = panel.totalClusters * std::uint32_t{panel.bytesPerCluster};  // wraps above 4 GB
    // Each call takes the next row and counts it, so call it once per line. Five lines plus the
    // two optional ones fill kDiskInfoMaxLines exactly.
    auto line = [&]() { return std::span<char>(out.text[out.count++]); };
    // Label and field width add up to 31 in each format (here 16 + 15), which lines up the right
    // edges.
    formatText(line(), "Total disk space%15lp", Long{total});
    formatText(line(), "Used disk space%16lp", Long{total - panel.freeBytes});
    formatText(line(), "Available on disk%14lp", Long{panel.freeBytes});
    formatText(line(), "Bytes / Sector%17p", panel.bytesPerSector);
    formatText(line(), "Bytes / Cluster%16p", panel.bytesPerCluster);
    if (panel.flags & PF_CONSISTENT) {
        formatText(line(), "Current Cluster%16x", static_cast<std::uint16_t>(panel.dirCluster & 0xFFFF));
        formatText(line(), "Root entries%19p", panel.rootEntries);
    }
    return out;
}

void diskInfoBox(LauncherState& state, TextScreen& screen, KeySource& keys, int left) {
    const ConfigArea& cfg = state.config;
    const int width = static_cast<int>(cfg.T_width());
    // On 80 columns the box starts at column 45 at most. The inner max keeps the clamp's bounds in
    // order on a screen narrower than the box.
    left = std::clamp(left, 0, std::max(0, width - kDiskInfoWidth));
    const int top = static_cast<int>(cfg.X_unuse()) + 1;
    screen.openBox(left, top, left + kDiskInfoWidth - 1, top + kDiskInfoHeight - 1, low(cfg.C_winbox()));
    screen.putText(left + 2, top, low(cfg.C_winbmes()), " Disk information ");
    const DiskInfoLines lines = diskInfoLines(state.active().panel);
    for (std::size_t i = 0; i < lines.count; ++i)
        screen.putText(left + 2, top + 1 + static_cast<int>(i), low(cfg.C_info()), std::string_view(lines.text[i].data()));
    keys.getKey();
    screen.restoreRect();
}

}  // namespace vx
