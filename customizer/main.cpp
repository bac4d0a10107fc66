// vxcust: compiles the configuration text into the launcher executables of a directory.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "customizer/patcher.h"
#include "platform/host/ems_shm.h"
#include "platform/profile.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const char* profileText = std::getenv("VX_PROFILE");
    vx::host::ShmExpandedMemory ems(vx::parseMachineProfile(profileText ? profileText : ""));
    return vx::runCustomizer(args, std::cout, ems);
}
