// The per-thread message queue: posted messages, messages sent from other threads,
// the quit flag, timers and paint requests, taken with PeekMessage / GetMessage in
// the order Windows gives them: sent messages are run first (never returned),
// then posted messages first in first out, then WM_QUIT, then WM_PAINT, then
// WM_TIMER. WM_QUIT is answered whatever the filter. A thread has a queue once it
// calls any message function or creates a window. Every wait runs on the scaled
// clock. Thread-safe; each call works on the calling thread's own queue.
#pragma once
#include "platform/os/messages.h"
#include "platform/os/win_types.h"

namespace os {

// hwnd filter: null = any message of the thread, HWND_THREAD_ONLY = thread
// messages, a window = that window's. min = max = 0: every message number.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT min, UINT max, UINT removeFlags);
// Waits for a message; answers 0 for WM_QUIT, -1 for a bad window filter, else non-zero.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT min, UINT max);
// FALSE when the thread does not exist or has no queue yet, or its queue is full.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Waits for the handles (as WaitForMultipleObjects) or for input of `wakeMask` that
// arrived since the thread last looked at its queue; input answers
// WAIT_OBJECT_0 + count. Messages sent from other threads always wake it.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask);
// Waits until input arrives that the thread has not yet looked at.
BOOL WaitMessage();
// Dispatches the messages waiting now and returns when the queue is empty. A quit
// message stops it and is put back, so that the outer loop still sees it.
// Answers the number of messages dispatched.
int DoEvents();

}  // namespace os
