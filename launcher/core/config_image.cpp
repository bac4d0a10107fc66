#include "launcher/core/config_image.h"

#include "config/start_block.h"

// The block lives in a section of its own that config_area.ld places near the start of the file,
// ahead of everything whose size grows with the program, so that its file offset falls inside the
// customizer's search window. It starts as the built-in block; the build then has the customizer
// write the compiled configuration over it.
[[gnu::section(".vxcfg"), gnu::used]] constinit const vx::ConfigArea::Bytes vxLauncherConfigImage =
    vx::startBlockBytes();

namespace vx {

const ConfigArea::Bytes& launcherConfigImage() {
    // The bytes in the file are not the initializer above once the customizer has run: hide the
    // object's origin so that the compiler cannot fold reads of it into constants.
    const ConfigArea::Bytes* image = &vxLauncherConfigImage;
    asm volatile("" : "+r"(image));
    return *image;
}

ConfigArea loadLauncherConfig() { return ConfigArea(launcherConfigImage()); }

}  // namespace vx
