#pragma once
// How the web view draws its pages. Without a graphics card WebKit would draw through a
// software emulation of one, which costs far more memory than drawing on the processor
// directly (measured here: about 75 MiB less for the open window) and is no faster. The same
// emulation would also put the page's layers together: its textures stay in the process for
// every part of a long book drawn once (measured here: the window grew by 70 MiB as the author
// went through an 800,000-word book, against 30 MiB without it), so the layers are then put
// together on the processor too.
#include <filesystem>

namespace velmora {

// Whether the machine offers a graphics card's render node (/dev/dri/renderD*).
bool has_render_node(const std::filesystem::path& dri_folder = "/dev/dri");

// Asks WebKit to draw and put layers together on the processor when there is no render node,
// unless the user's own environment already says so. Must run before the first web view
// starts its process, which inherits the environment.
void choose_page_rendering(const std::filesystem::path& dri_folder = "/dev/dri");

// The environment variables WebKit reads for those choices.
inline constexpr const char* cpu_rendering_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
inline constexpr const char* no_compositing_variable = "WEBKIT_DISABLE_COMPOSITING_MODE";

}  // namespace velmora
