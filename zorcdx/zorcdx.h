// The remote table driver ZORCDX for C++ callers (namespace zorcdx). The
// library registers the driver "ZORCDX" (and "ZORCDX.RDD") with the runtime's
// driver registry and its exports by name under the module "ZORCDX" when it
// loads; the runtime loads it by driver name from libZORCDX.so. Ownership and
// thread-safety are stated in each component header.
#pragma once

#include "zorcdx/area_info.h"
#include "zorcdx/cache_descriptor.h"
#include "zorcdx/driver_frame.h"
#include "zorcdx/driver_methods.h"
#include "zorcdx/driver_state.h"
#include "zorcdx/field_values.h"
#include "zorcdx/local_locks.h"
#include "zorcdx/navigation.h"
#include "zorcdx/local_opens.h"
#include "zorcdx/order_infos.h"
#include "zorcdx/pipes.h"
#include "zorcdx/queries.h"
#include "zorcdx/record_cache.h"
#include "zorcdx/record_reader.h"
#include "zorcdx/record_writes.h"
#include "zorcdx/relations.h"
#include "zorcdx/remote_calls.h"
#include "zorcdx/seek.h"
#include "zorcdx/seek_buffer.h"
#include "zorcdx/server_connection.h"
#include "zorcdx/server_eval.h"
#include "zorcdx/skip_cache.h"
#include "zorcdx/snapshots.h"
#include "zorcdx/space_commands.h"
#include "zorcdx/startup.h"
#include "zorcdx/streams.h"
#include "zorcdx/table_methods.h"
#include "zorcdx/temp_files.h"
#include "zorcdx/transactions.h"
#include "zorcdx/utilities.h"
