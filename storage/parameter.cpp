#include "storage/parameter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/file_read.h"
#include "base/sys_path.h"
#include "storage/file_replace.h"
#include "storage/para_format.h"

namespace zr {
namespace {

constexpr std::string_view kParameterFile = "/data/parameter";
constexpr std::int32_t kDefaultModelNum = 8121;

para_data g_para;

// A failure's message: the result's text, then the reason errno gives.
void report(storage_result r) { std::printf("%s: %s\n", storage_result_text(r), std::strerror(errno)); }

storage_result write_record() {
  const auto bytes = para_encode(g_para);
  const storage_result r = replace_file(sys_path(kParameterFile), bytes.data(), bytes.size());
  if (r != STORAGE_OK) report(r);
  return r;
}

}  // namespace

storage_result parameter_init() {
  g_para = {};
  std::array<unsigned char, kParaBytes> bytes{};
  const long got = read_file_head(sys_path(kParameterFile).c_str(), bytes.data(), bytes.size());
  if (got < 0) {
    // A read that fails half way counts as unreadable, not as a short file.
    report(STORAGE_READ_FAILED);
    parameter_recovery();
    return STORAGE_OK;
  }
  // A short file fills only the leading fields and is left as it is.
  g_para = para_decode(bytes.data(), static_cast<std::size_t>(got));
  return STORAGE_OK;
}

void parameter_deinit() {}

storage_result parameter_save() {
  if (const storage_result r = write_record(); r != STORAGE_OK) return r;
  // Flushes the other file systems too; runs on in the background.
  [[maybe_unused]] const int rc = std::system("sync &");
  return STORAGE_OK;
}

storage_result parameter_recovery() {
  set_total_val(0);
  set_passed_val(0);
  set_failed_val(0);
  set_modelnum_val(kDefaultModelNum);
  return write_record();
}

void set_total_val(std::int32_t val) {
  g_para.total_val = val;
  parameter_save();
}

void set_passed_val(std::int32_t val) {
  g_para.passed_val = val;
  parameter_save();
}

void set_failed_val(std::int32_t val) {
  g_para.failed_val = val;
  parameter_save();
}

void set_modelnum_val(std::int32_t val) {
  g_para.modelnum_val = val;
  parameter_save();
}

std::int32_t get_total_val() { return g_para.total_val; }
std::int32_t get_passed_val() { return g_para.passed_val; }
std::int32_t get_failed_val() { return g_para.failed_val; }
std::int32_t get_modelnum_val() { return g_para.modelnum_val; }

std::string get_ui_image_path() { return sys_path("/usr/share/zirurez/res/images/"); }

}  // namespace zr
