// The release queue: releases of server objects that cannot be sent at once
// (a proxy finalised by the collector, a command bag open) wait here as
// {connection, object id}. They leave it before every request as one no-reply
// {#_SYS, #MULTIAXIT, ids} per connection (FlushAxitItems, which the request
// engine calls), joined to a call on a connection that accepts bulk invocation
// (ExtractAxitItems), or at once when more than 500 wait. Process-wide;
// thread-safe. Arrays returned are the caller's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/runtime/array.h"
#include "zor40/connection/connection_table.h"

namespace zor40 {

inline constexpr size_t kMaxQueuedReleases = 500;

// AddAxitItem: queues the release; with more than 500 queued the queue is flushed.
void addAxitItem(ConnHandle conn, int32_t objectId);
// FlushAxitItems: sends every queued release of connections still connected;
// does nothing during a collection, a flush, a suspension or a bag commit.
void flushAxitItems();
// ExtractAxitItems: {{conn, {ids...}}} with the connection's queued ids, last
// queued first, which leave the queue; {} when none is the connection's.
rt::Array extractAxitItems(ConnHandle conn);
// The same ids as a list.
std::vector<int32_t> extractAxitIds(ConnHandle conn);
size_t queuedReleases();
// Drops the queued releases of a connection (it was closed).
void dropQueuedReleases(ConnHandle conn);

// Installs FlushAxitItems as the request engine's flusher.
void installReleaseFlusher();
// Tests: an empty queue.
void resetReleaseQueue();

}  // namespace zor40
