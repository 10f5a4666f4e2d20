// The share of the process's open-file limit that staged upload files may
// use. Whatever one request or many send, the rest stays free for accepting
// connections, serving other requests, syncing folders and the event log.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quillmere::upload {

/// Descriptors for staged files, shared by every upload.
class DescriptorBudget {
 public:
  /// The budget under `open_file_limit`, the limit the process runs with:
  /// made after start-up has raised it.
  explicit DescriptorBudget(std::size_t open_file_limit);
  DescriptorBudget(const DescriptorBudget&) = delete;
  DescriptorBudget& operator=(const DescriptorBudget&) = delete;

  /// Takes one descriptor for a staged file, waiting while none is left.
  /// Called from disk work only, never from a thread that serves connections.
  void take();

  /// Whether a staged file whose part is complete may keep its descriptor
  /// until its request ends: only while more than half of the budget is left,
  /// so that parts waiting for slow requests never starve the parts being
  /// received.
  bool may_keep() const;

  /// Gives back `count` descriptors taken before.
  void give_back(std::size_t count);

  std::size_t total() const { return total_; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t total_;
  std::size_t left_;
};

}  // namespace quillmere::upload
