#pragma once
// How the web view draws its pages. Without a graphics card WebKit would draw through a
// software emulation of one, which costs far more memory than drawing on the processor
// directly (measured here: about 75 MiB less for the open window) and is no faster.
#include <filesystem>

namespace velmora {

// Whether the machine offers a graphics card's render node (/dev/dri/renderD*).
bool has_render_node(const std::filesystem::path& dri_folder = "/dev/dri");

// Asks WebKit to draw on the processor when there is no render node, unless the user's own
// environment already says how to draw. Must run before the first web view starts its
// process, which inherits the environment.
void choose_page_rendering(const std::filesystem::path& dri_folder = "/dev/dri");

// The environment variable WebKit reads for that choice.
inline constexpr const char* cpu_rendering_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

}  // namespace velmora
