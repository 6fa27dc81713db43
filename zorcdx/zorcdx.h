// The remote table driver ZORCDX for C++ callers (namespace zorcdx). The
// library registers the driver "ZORCDX" (and "ZORCDX.RDD") with the runtime's
// driver registry and its exports by name under the module "ZORCDX" when it
// loads; the runtime loads it by driver name from libZORCDX.so. Ownership and
// thread-safety are stated in each component header.
#pragma once

#include "zorcdx/area_info.h"
#include "zorcdx/driver_frame.h"
#include "zorcdx/driver_state.h"
#include "zorcdx/order_infos.h"
#include "zorcdx/pipes.h"
#include "zorcdx/record_cache.h"
#include "zorcdx/record_reader.h"
#include "zorcdx/remote_calls.h"
#include "zorcdx/server_connection.h"
#include "zorcdx/skip_cache.h"
#include "zorcdx/startup.h"
#include "zorcdx/table_methods.h"
#include "zorcdx/utilities.h"
