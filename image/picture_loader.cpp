#include "image/picture_loader.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "base/load_budget.h"
#include "base/log_text.h"
#include "base/unique_fd.h"
#include "image/image_limits.h"
#include "image/jpeg.h"
#include "image/png.h"

namespace zr {

namespace {

using file_bytes = std::unique_ptr<unsigned char, decltype(&std::free)>;

// The whole file, read once; none when it cannot be read, or is larger than
// a load may take (the decoder then reads it, and refuses it, as ever).
file_bytes read_whole(const std::string& path, std::size_t& size) {
  file_bytes none(nullptr, std::free);
  const unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st{};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > kLoadBudgetBytes / 4)
    return none;
  // Room for a byte more than its size, so a file that grows meanwhile is
  // read to its end and not cut at the size it had.
  std::size_t room = static_cast<std::size_t>(st.st_size) + 1;
  file_bytes bytes(static_cast<unsigned char*>(std::malloc(room)), std::free);
  if (!bytes) return none;
  size = 0;
  for (;;) {
    if (size == room) {
      if (room > kLoadBudgetBytes / 4) return none;
      room *= 2;
      auto* more = static_cast<unsigned char*>(std::realloc(bytes.get(), room));
      if (!more) return none;
      bytes.release();
      bytes.reset(more);
    }
    const ssize_t r = ::read(fd.get(), bytes.get() + size, room - size);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return none;
    if (r == 0) return bytes;
    size += static_cast<std::size_t>(r);
  }
}

// What loading `path` may take at most: its bytes, and the most a pixel of
// its picture costs while loading; 0 when it cannot be read.
std::size_t load_cost(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  int width = 0, height = 0;
  const picture_input in{path.c_str()};
  if (!(png_id(in) && png_getsize(in, &width, &height) == 0) &&
      !(jpeg_id(in) && jpeg_getsize(in, &width, &height) == 0))
    width = height = 0;
  const std::uint64_t cost = static_cast<std::uint64_t>(st.st_size) +
                             image_bytes(width, height, 1) * kLoadBytesPerPixel;
  return static_cast<std::size_t>(std::min<std::uint64_t>(cost, kLoadBudgetBytes));
}

off_t file_size(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

}  // namespace

picture_loader::picture_loader(picture_cache* cache) : cache_(cache) {}

picture_loader::~picture_loader() {
  for (std::thread& t : helpers_) t.join();
  if (writer_.joinable()) writer_.join();
}

void picture_loader::start(std::vector<picture_job> jobs) {
  // What the first screen shows first; then the largest files, so the last
  // to finish is a small one.
  std::vector<std::pair<off_t, picture_job>> sized;
  for (picture_job& j : jobs) sized.emplace_back(file_size(j.path), std::move(j));
  std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) {
    return a.second.first != b.second.first ? a.second.first : a.first > b.first;
  });
  jobs_.clear();
  for (auto& [size, job] : sized) {
    jobs_.emplace_back();
    jobs_.back().job = std::move(job);
  }
  done_.assign(jobs_.size(), 0);
  done_count_ = 0;
  next_ = 0;
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  const std::size_t helpers = std::min<std::size_t>(cpus > 1 ? static_cast<std::size_t>(cpus - 1) : 0,
                                                    jobs_.empty() ? 0 : jobs_.size() - 1);
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      helpers_.emplace_back([this] { work([] { return true; }); });
    } catch (const std::system_error&) {
      break;  // fewer threads: finish() does the rest
    }
  }
}

void picture_loader::finish() {
  work([] { return true; });
  for (std::thread& t : helpers_) t.join();
  helpers_.clear();
}

void picture_loader::wait_for(std::initializer_list<const bmap*> records) {
  work([&] {
    for (std::size_t i = next_.load(); i < jobs_.size(); ++i)
      for (const bmap* r : records)
        if (jobs_[i].job.record == r) return true;
    return false;
  });
  std::unique_lock lock(done_lock_);
  job_done_.wait(lock, [&] {
    for (const bmap* r : records)
      if (!done(r)) return false;
    return true;
  });
}

bool picture_loader::done(const bmap* record) {
  for (std::size_t i = 0; i < jobs_.size(); ++i)
    if (jobs_[i].job.record == record) return done_[i] != 0;
  return true;
}

template <typename More>
void picture_loader::work(More more) {
  // Each thread decodes into buffers of its own, used again for each picture.
  bmap_room room;
  while (more()) {
    const std::size_t i = next_.fetch_add(1);
    if (i >= jobs_.size()) return;
    load(jobs_[i], room);
    {
      const std::lock_guard lock(done_lock_);
      done_[i] = 1;
      ++done_count_;
    }
    job_done_.notify_all();
  }
}

void picture_loader::take_budget(std::size_t bytes) {
  std::unique_lock lock(budget_lock_);
  budget_freed_.wait(lock, [&] { return budget_in_use_ == 0 || budget_in_use_ + bytes <= kLoadBudgetBytes; });
  budget_in_use_ += bytes;
}

void picture_loader::give_budget(std::size_t bytes) {
  {
    const std::lock_guard lock(budget_lock_);
    budget_in_use_ -= bytes;
  }
  budget_freed_.notify_all();
}

void picture_loader::load(job_state& s, bmap_room& room) {
  const picture_job& j = s.job;
  if (j.record->fb_data) return;  // loaded already: nothing changes, as with load_picture
  const std::size_t cost = load_cost(j.path);
  take_budget(cost);
  std::size_t size = 0;
  const file_bytes bytes = read_whole(j.path, size);
  if (!bytes) {
    // Not readable here: the decoder tries it and says why, as without the cache.
    load_picture({j.path.c_str()}, j.record, j.x, j.y, j.form, &room);
  } else {
    if (cache_ && cache_->usable()) {
      s.key = cache_->key_of({bytes.get(), size}, j.form);
      s.keyed = true;
      s.from_cache = cache_->read(s.key, j.record, j.x, j.y);
    }
    if (!s.from_cache)
      s.decoded = load_picture({j.path.c_str(), bytes.get(), size}, j.record, j.x, j.y, j.form, &room) == IMAGE_OK;
  }
  give_budget(cost);
}

void picture_loader::finish_in_background() {
  // This thread's core is free now: one more helper takes it.
  if (next_.load() < jobs_.size()) {
    try {
      helpers_.emplace_back([this] { work([] { return true; }); });
    } catch (const std::system_error&) {
      // The helpers there are load the rest; with none, this thread does.
      if (helpers_.empty()) finish();
    }
  }
  if (!cache_ || !cache_->usable() || writer_.joinable()) return;
  try {
    writer_ = std::thread([this] {
      {
        std::unique_lock lock(done_lock_);
        job_done_.wait(lock, [&] { return done_count_ == jobs_.size(); });
      }
      store();
    });
  } catch (const std::system_error& e) {
    std::printf("picture cache %s: no thread to write it (%s)\n", log_text(cache_->dir()).c_str(), e.what());
  }
}

void picture_loader::wait_stored() {
  if (writer_.joinable()) writer_.join();
}

void picture_loader::store() {
  // Behind whatever the program does meanwhile (keys, a game it starts).
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
  std::vector<picture_key> current;
  for (const job_state& s : jobs_)
    if (s.keyed && (s.from_cache || s.decoded)) current.push_back(s.key);
  // What is no longer wanted goes first, making room on a full disk.
  const int removed = cache_->remove_all_but(current);
  int read = 0, written = 0;
  for (const job_state& s : jobs_) {
    if (s.from_cache) ++read;
    if (s.keyed && s.decoded) written += cache_->write(s.key, *s.job.record);
  }
  std::printf("picture cache %s: %d of %zu pictures read from it, %d written, %d removed\n",
              log_text(cache_->dir()).c_str(), read, jobs_.size(), written, removed);
}

}  // namespace zr
