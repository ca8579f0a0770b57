# Dear ImGui 1.86 from Debian's source package, compiled the way Debian builds libimgui-dev
# (stb_truetype and stb_rect_pack come from Debian's stb package, so that both systems
# rasterise the same glyphs, and its asserts stay live as in Debian's library) with one
# change: characters are 32 bits wide. With Debian's 16-bit characters a text field turns
# every character above U+FFFF into U+FFFD and leaves a NUL byte behind for each, so a
# folder named after an emoji could not be typed or edited. The define is public: every
# unit that includes imgui.h must see the same character type as the library.
#
# `stb_include_dir` is the folder that holds stb/stb_truetype.h and stb/stb_rect_pack.h;
# further arguments are extra sources of the library (backends).
function(qm_add_imgui_library target source_dir stb_include_dir)
  add_library(${target} STATIC
    ${source_dir}/imgui.cpp ${source_dir}/imgui_demo.cpp ${source_dir}/imgui_draw.cpp
    ${source_dir}/imgui_tables.cpp ${source_dir}/imgui_widgets.cpp
    ${source_dir}/misc/cpp/imgui_stdlib.cpp ${ARGN})
  target_include_directories(${target} PUBLIC ${source_dir} ${source_dir}/misc/cpp PRIVATE ${stb_include_dir})
  target_compile_definitions(${target} PUBLIC IMGUI_USE_WCHAR32 PRIVATE
    IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION "IMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>"
    IMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION "IMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>")
  target_compile_options(${target} PRIVATE -UNDEBUG)
endfunction()
