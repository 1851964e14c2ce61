// Per-thread message queues: PostMessageA, GetMessageA, PeekMessageA and
// the tasks that drive calls hand to a window's thread.
#include <algorithm>
#include <chrono>

#include "user_internal.h"

namespace hwin32::user {

namespace {

// Gives threads queues, held in the shared window table, that carry both posted messages and tasks
// from other threads. One mutex guards them, and t.changed announces new items, finished tasks and
// ended threads. The owning thread runs tasks inside take_message_locked or PeekMessageA while
// run_on_window_thread waits, so a task starts only if that thread keeps fetching messages.
#define ERROR_NOT_ENOUGH_QUOTA 1816
#define ERROR_INVALID_THREAD_ID 1444

// Ties the calling thread's queue to the thread's life; see own_queue_locked.
struct queue_lifetime {
  bool owned = false;
  ~queue_lifetime() {
    if (!owned) return;
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.queues.find(GetCurrentThreadId());
    if (found == t.queues.end()) return;
    for (queue_item &item : found->second)
      if (item.task) item.task->state = drive_task::dropped;  // its caller stops waiting
    // A waiting caller holds its own shared_ptr to the task, so it can still read the dropped
    // state after the queue is gone.
    t.queues.erase(found);
    t.changed.notify_all();
  }
};

thread_local queue_lifetime lifetime;

// The queue of thread, or null (with the error set) when it has none.
std::deque<queue_item> *queue_of_locked(window_table &t, DWORD thread) {
  // Only the calling thread gets a queue on demand. One made here for another thread would have no
  // queue_lifetime to remove it.
  if (thread == GetCurrentThreadId()) return &own_queue_locked(t);
  auto found = t.queues.find(thread);
  if (found != t.queues.end()) return &found->second;
  SetLastError(ERROR_INVALID_THREAD_ID);
  return nullptr;
}

bool post_locked(window_table &t, DWORD thread, const MSG &msg) {
  std::deque<queue_item> *target = queue_of_locked(t, thread);
  if (!target) return false;
  auto &queue = *target;
  // Tasks share the deque and count towards the limit, though run_on_window_thread adds them
  // without this check.
  if (queue.size() >= queue_limit) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return false;
  }
  queue_item item;
  item.msg = msg;
  item.msg.time = GetTickCount();
  queue.push_back(std::move(item));
  // Waiters on this one condition variable wait for different things, so waking just one could
  // wake the wrong thread.
  t.changed.notify_all();
  return true;
}

// The lock is held on entry and on return but not during run, so the task may call functions that
// take it. The caller must hold its own reference to the task, already popped from the queue.
void run_task_locked(window_table &t, std::unique_lock<std::mutex> &held, const std::shared_ptr<drive_task> &task) {
  task->state = drive_task::running;
  held.unlock();
  task->run();
  held.lock();
  task->state = drive_task::done;
  t.changed.notify_all();
}

}  // namespace

std::deque<queue_item> &own_queue_locked(window_table &t) {
  // Using lifetime here also makes its destructor run at this thread's end, which removes the
  // queue.
  lifetime.owned = true;
  return t.queues[GetCurrentThreadId()];  // nodes stay put when the map grows
}

bool take_message_locked(std::unique_lock<std::mutex> &held, MSG &msg, const std::function<bool()> &stop) {
  window_table &t = table();
  auto &queue = own_queue_locked(t);  // only this thread's end removes it
  for (;;) {
    // stop runs with the lock held, so it must not take it. It is asked again after each wake-up
    // and each task, so whatever makes it true has to notify t.changed. Messages still queued stay
    // there.
    if (stop && stop()) return false;
    if (queue.empty()) {
      t.changed.wait(held);
      continue;
    }
    // Taken out before it runs, because a task may fetch messages itself and change the queue.
    queue_item item = std::move(queue.front());
    queue.pop_front();
    if (item.task) {
      run_task_locked(t, held, item.task);
      continue;
    }
    msg = item.msg;
    return true;
  }
}

namespace {

// Modal loops running on the thread. Caller holds the lock.
size_t modal_depth_locked(window_table &t, DWORD thread) {
  size_t depth = 0;
  for (HWND dialog : t.modal_dialogs) {
    window_record *record = find_locked(dialog);
    if (record && record->thread == thread) ++depth;
  }
  return depth;
}

}  // namespace

// The timeout limits only how long a task may stay unstarted. With 100 ms, a task that starts at
// 90 and needs 500 is waited for to its end, and the answer is true. False means no such window,
// an ended thread or a task not started in time.
bool run_on_window_thread(HWND window, std::function<void()> task, DWORD timeout_ms, bool until_modal) {
  window_table &t = table();
  std::unique_lock<std::mutex> held(t.lock);
  window_record *record = find_or_fail_locked(window);
  if (!record) return false;
  DWORD thread = record->thread;
  if (thread == GetCurrentThreadId()) {
    // Queueing here would make the thread wait for itself.
    held.unlock();
    task();
    return true;
  }
  std::deque<queue_item> *queue = queue_of_locked(t, thread);
  if (!queue) return false;  // the window's thread has ended
  auto item = std::make_shared<drive_task>();
  item->run = std::move(task);
  queue_item queued;
  queued.task = item;
  queue->push_back(std::move(queued));
  t.changed.notify_all();
  // The lock has been held since the push, so the task cannot have started and the depth leaves
  // out any loop it opens.
  size_t depth = modal_depth_locked(t, thread);
  auto settled = [&] {
    if (item->state == drive_task::done || item->state == drive_task::dropped) return true;
    // A task that opens a modal dialog does not finish until the dialog closes. If the depth goes
    // from 0 to 1, the caller returns with true while the task is still running, so what the task
    // refers to must outlive this call.
    return until_modal && item->state == drive_task::running && modal_depth_locked(t, thread) > depth;
  };
  if (t.changed.wait_for(held, std::chrono::milliseconds(timeout_ms), settled))
    return item->state != drive_task::dropped;
  if (item->state == drive_task::queued) {
    // Never started: take it back so it cannot run after the caller's data
    // is gone. The queue is looked up again: its thread may have ended.
    if (auto found = t.queues.find(thread); found != t.queues.end())
      found->second.erase(std::remove_if(found->second.begin(), found->second.end(),
                                         [&](const queue_item &q) { return q.task == item; }),
                          found->second.end());
    return false;
  }
  t.changed.wait(held, settled);
  return item->state != drive_task::dropped;
}

}  // namespace hwin32::user

using namespace hwin32::user;

WIN32_API BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  DWORD thread = GetCurrentThreadId();
  if (window) {
    window_record *record = find_or_fail_locked(window);
    if (!record) return FALSE;
    thread = record->thread;
  }
  MSG msg = {window, message, wparam, lparam, 0, {0, 0}};
  return post_locked(t, thread, msg) ? TRUE : FALSE;
}

WIN32_API BOOL WINAPI PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  MSG msg = {nullptr, message, wparam, lparam, 0, {0, 0}};
  return post_locked(t, thread_id, msg) ? TRUE : FALSE;
}

WIN32_API void WINAPI PostQuitMessage(int exit_code) {
  // The quit message queues behind earlier ones, which are therefore fetched first.
  PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(exit_code), 0);
}

WIN32_API BOOL WINAPI GetMessageA(LPMSG msg, HWND, UINT, UINT) {
  if (!msg) return FALSE;
  std::unique_lock<std::mutex> held(table().lock);
  take_message_locked(held, *msg, nullptr);
  return msg->message != WM_QUIT;
}

WIN32_API BOOL WINAPI PeekMessageA(LPMSG msg, HWND, UINT, UINT, UINT remove) {
  window_table &t = table();
  std::unique_lock<std::mutex> held(t.lock);
  auto &queue = own_queue_locked(t);
  // Runs the tasks at the front without blocking; a task behind a message waits until that message
  // is removed.
  while (!queue.empty() && queue.front().task) {
    std::shared_ptr<drive_task> task = queue.front().task;
    queue.pop_front();
    run_task_locked(t, held, task);
  }
  if (queue.empty()) return FALSE;
  if (msg) *msg = queue.front().msg;
  // Without PM_REMOVE the message stays at the front and the next call sees it again.
  if (remove & PM_REMOVE) queue.pop_front();
  return TRUE;
}

WIN32_API BOOL WINAPI TranslateMessage(const MSG *) { return FALSE; }

WIN32_API LRESULT WINAPI DispatchMessageA(const MSG *msg) {
  if (!msg || !msg->hwnd) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
