// The remote table driver ZORCDX for C++ callers (namespace zorcdx). The
// library registers the driver "ZORCDX" (and "ZORCDX.RDD") with the runtime's
// driver registry and its exports by name under the module "ZORCDX" when it
// loads; the runtime loads it by driver name from libZORCDX.so. Ownership and
// thread-safety are stated in each component header.
//
// The top of zorcdx/ holds the driver's entry point and method table, its
// start-up and its by-name exports, over its layers from the bottom up:
// driver/, remote/, cache/, replies/, extensions/, records/, navigation/ and
// table/; each folder's main header says what it holds and uses.
#pragma once

#include "zorcdx/cache/record_cache.h"
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/driver/area_info.h"
#include "zorcdx/driver/cache_descriptor.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/pipes.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/streams.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/driver_methods.h"
#include "zorcdx/extensions/local_opens.h"
#include "zorcdx/extensions/queries.h"
#include "zorcdx/extensions/server_eval.h"
#include "zorcdx/extensions/snapshots.h"
#include "zorcdx/extensions/space_commands.h"
#include "zorcdx/extensions/temp_files.h"
#include "zorcdx/extensions/transactions.h"
#include "zorcdx/navigation/navigation.h"
#include "zorcdx/navigation/seek.h"
#include "zorcdx/navigation/seek_buffer.h"
#include "zorcdx/records/field_values.h"
#include "zorcdx/records/local_locks.h"
#include "zorcdx/records/relations.h"
#include "zorcdx/records/writes.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/remote/server_connection.h"
#include "zorcdx/replies/order_infos.h"
#include "zorcdx/replies/record_reader.h"
#include "zorcdx/startup.h"
#include "zorcdx/table/methods.h"
