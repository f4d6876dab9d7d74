// The request to keep fp32 denormals that pipelines add to their modules on
// devices that offer it: the module stays valid SPIR-V for Vulkan 1.3 (as the
// SPIR-V tools' validator judges it) and carries the capability and the
// entry point's mode exactly once.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kx_gpu_test_shaders.h"
#include "support/temp_folder.h"
#include "video/gpu/vulkan_objects.h"

namespace {

void put_words(const std::string& path, const std::vector<uint32_t>& words) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(words.data()),
             static_cast<std::streamsize>(words.size() * 4));
}

// Lines of a listing that start and end as given, blanks around trimmed.
size_t lines_like(const std::string& listing, std::string_view start, std::string_view end) {
  std::istringstream lines(listing);
  size_t found = 0;
  for (std::string line; std::getline(lines, line);) {
    std::string_view text = line;
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    found += text.starts_with(start) && text.ends_with(end);
  }
  return found;
}

TEST(denormal_request, ModulesStayValidAndAskOnceForTheEntryPoint) {
  temp_folder folder;
  struct shader {
    const char* name;
    std::span<const uint32_t> code;
  };
  const shader shaders[] = {{"add_values", gpu_test_shaders::add_values},
                            {"fill_texture", gpu_test_shaders::fill_texture},
                            {"scale_floats", gpu_test_shaders::scale_floats}};
  for (const shader& each : shaders) {
    SCOPED_TRACE(each.name);
    std::vector<uint32_t> asked = gpu::with_denormals_kept(each.code, "main");
    ASSERT_GT(asked.size(), each.code.size());
    const std::string module = folder.file(std::string(each.name) + ".spv");
    const std::string listing = folder.file(std::string(each.name) + ".txt");
    put_words(module, asked);
    EXPECT_EQ(std::system(("spirv-val --target-env vulkan1.3 " + module).c_str()), 0);
    ASSERT_EQ(std::system(("spirv-dis --no-color " + module + " -o " + listing).c_str()), 0);
    const std::string text = file_text(listing);
    EXPECT_EQ(lines_like(text, "OpCapability DenormPreserve", "DenormPreserve"), 1u) << text;
    EXPECT_EQ(lines_like(text, "OpExecutionMode %", " DenormPreserve 32"), 1u) << text;
    // Asking twice changes nothing more.
    EXPECT_EQ(gpu::with_denormals_kept(asked, "main"), asked);
  }
  // No entry point of that name, or no module: left as it is.
  const std::vector<uint32_t> words(gpu_test_shaders::add_values.begin(),
                                    gpu_test_shaders::add_values.end());
  EXPECT_EQ(gpu::with_denormals_kept(words, "other"), words);
  const std::vector<uint32_t> cut(words.begin(), words.begin() + 9);
  EXPECT_EQ(gpu::with_denormals_kept(cut, "main"), cut);
}

}  // namespace
