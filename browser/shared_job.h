// A job that a waiter hands to a worker, who may answer after the waiter
// has stopped waiting. Both hold it through a shared_ptr, so whichever lets
// go last frees it; the answer itself passes under a lock, so that exactly
// one of the two decides what becomes of it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kloverta {

template <typename Answer>
class JobAnswer {
 public:
  // The worker's side. False when the waiter has stopped waiting: the
  // answer is dropped, and undoing what it stands for (a file, say) is the
  // worker's affair.
  bool Give(Answer answer) {
    std::lock_guard lock(mutex_);
    if (given_up_) return false;
    answer_ = std::move(answer);
    return true;
  }

  // The waiter's side, while it waits.
  bool Given() const {
    std::lock_guard lock(mutex_);
    return answer_.has_value();
  }

  // The waiter's side, when it stops waiting: the answer, or nullopt when
  // none has come, in which case any later one is refused.
  std::optional<Answer> Take() {
    std::lock_guard lock(mutex_);
    if (!answer_) given_up_ = true;
    return std::exchange(answer_, std::nullopt);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Answer> answer_;
  bool given_up_ = false;
};

// For a worker that can carry only a plain pointer (a C callback's data):
// a share of the job of its own, to be taken back exactly once.
template <typename Job>
void* LendJob(const std::shared_ptr<Job>& job) {
  return new std::shared_ptr<Job>(job);
}

template <typename Job>
std::shared_ptr<Job> TakeBackJob(void* lent) {
  const std::unique_ptr<std::shared_ptr<Job>> share(static_cast<std::shared_ptr<Job>*>(lent));
  return std::move(*share);
}

}  // namespace kloverta
