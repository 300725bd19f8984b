// Loading a set of pictures on every core, through the picture cache: each
// picture's file is read once, its key made from those bytes, its record
// taken from the cache where a sound entry is there, and otherwise decoded
// from those same bytes as load_picture decodes it. The entries of what was
// decoded are written later, on a thread of its own at low priority.
//
// The pictures decoded at the same moment hold no more memory together than
// one load may take (base/load_budget.h): a picture waits while the load
// budget is spoken for by the others.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/bitmap.h"
#include "image/picture_cache.h"

namespace zr {

struct picture_job {
  std::string path;
  bmap* record;  // filled as load_picture(path, record, x, y, form) fills it
  bmap_form form = bmap_form::converted;
  int x = 0;
  int y = 0;
  bool first = false;  // the first screen shows it: loaded before the others
};

class picture_loader {
 public:
  // Without a cache (null), or with one that does not work, every picture is
  // decoded. The cache must outlive the loader.
  explicit picture_loader(picture_cache* cache);
  // Waits for the threads it started.
  ~picture_loader();
  picture_loader(const picture_loader&) = delete;
  picture_loader& operator=(const picture_loader&) = delete;

  // Starts loading on a thread for each online processor but one, those
  // the first screen shows first, then the largest files, and returns at
  // once. A record is the loader's until it has been waited for.
  void start(std::vector<picture_job> jobs);
  // Loads on this thread too, and returns once every picture is loaded or
  // has failed as load_picture fails.
  void finish();
  // Returns once the pictures of these records are loaded or have failed,
  // having loaded on this thread too while one of them was still waiting.
  // A record the loader was not given is not waited for.
  void wait_for(std::initializer_list<const bmap*> records);
  // Once this thread stops loading: the pictures still waiting loaded on
  // every core, then, on the writer's thread, the cache brought up to date:
  // the entries of pictures other than these removed, those of the decoded
  // ones written, and said on standard output. The records must stay
  // loaded until wait_stored() has returned.
  void finish_in_background();
  void wait_stored();

 private:
  struct job_state {
    picture_job job;
    picture_key key;
    bool keyed = false;       // the key was made, for a cache that works
    bool from_cache = false;  // the record came from its entry
    bool decoded = false;     // the record was decoded
  };

  // Loads the pictures still waiting, in order, while `more` says so.
  template <typename More>
  void work(More more);
  void load(job_state& s, bmap_room& room);
  bool done(const bmap* record);  // with done_lock_ held
  void store();
  // Waits until `bytes` more fit in the load budget beside the loads under
  // way (one alone always fits), and takes them.
  void take_budget(std::size_t bytes);
  void give_budget(std::size_t bytes);

  picture_cache* cache_;
  std::vector<job_state> jobs_;
  std::atomic<std::size_t> next_{0};
  std::vector<std::thread> helpers_;
  std::thread writer_;
  std::mutex done_lock_;
  std::condition_variable job_done_;
  std::vector<char> done_;  // per job, in jobs_' order
  std::size_t done_count_ = 0;
  std::mutex budget_lock_;
  std::condition_variable budget_freed_;
  std::size_t budget_in_use_ = 0;
};

}  // namespace zr
