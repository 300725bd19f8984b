/*
 * Reads the cache state from the environment and lays the launcher's picture cache in it.
 * lay_picture_cache first empties the folder. For warm and corrupt, it starts the launcher through
 * the caller's `run` until the output reports entries written. It then removes what that start
 * left in the root, counts the .zrpic entries and, for corrupt, flips their middle bytes.
 */
#include "host/runs/console_screens/cache_states.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zr::screens {

namespace fs = std::filesystem;

bool cache_state_from_env(cache_state& state, std::string& error) {
  const char* name = std::getenv("ZR_TEST_PICTURE_CACHE");
  const std::string s = name ? name : "cold";
  // The name must match exactly, so "Warm" is rejected.
  for (cache_state c : {cache_state::cold, cache_state::warm, cache_state::corrupt}) {
    if (s == cache_state_name(c)) {
      state = c;
      return true;
    }
  }
  error = "ZR_TEST_PICTURE_CACHE=" + s + ": not cold, warm or corrupt";
  return false;
}

const char* cache_state_name(cache_state state) {
  switch (state) {
    case cache_state::cold: return "cold";
    case cache_state::warm: return "warm";
    case cache_state::corrupt: return "corrupt";
  }
  // Reached only for a value outside the enum.
  return "";
}

bool lay_picture_cache(const std::string& root, cache_state state, const run_launcher_until& run,
                       std::string& error) {
  const fs::path dir = root + "/var/cache/zirurez";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Clears the folder's contents but keeps the folder; create, iterate and remove errors all land
  // in `ec`.
  for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
  if (ec) {
    error = dir.string() + ": " + ec.message();
    return false;
  }
  if (state == cache_state::cold) return true;
  // The launcher's last line of its start: what it read, wrote and removed.
  std::string said;
  const bool up_to_date = run([&](const std::string& output) {
    said = output;
    // Stops the launcher at the first output that reports entries written.
    return output.find(" written, ") != std::string::npos;
  });
  // Removed whether or not the start succeeded.
  for (const char* left : {"/drm.state", "/out.log", "/err.log"}) fs::remove(root + left, ec);
  if (!up_to_date) {
    error = "the launcher did not bring its picture cache up to date; it said: " + said;
    return false;
  }
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() != ".zrpic") continue;
    ++entries;
    if (state != cache_state::corrupt) continue;
    std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
    // Example: a 1000-byte entry has byte 500 flipped; XOR with 0x5A always changes it.
    const auto middle = static_cast<std::streamoff>(e.file_size(ec) / 2);
    char c = 0;
    f.seekg(middle);
    f.get(c);
    f.seekp(middle);
    f.put(static_cast<char>(c ^ 0x5A));
    if (!f) {
      error = e.path().string() + ": cannot be corrupted";
      return false;
    }
  }
  // Even a warm cache must end with at least one entry.
  if (entries == 0) {
    error = "the launcher wrote no entry; it said: " + said;
    return false;
  }
  return true;
}

}  // namespace zr::screens
