// The engine client library Zor40 for C++ callers (namespace zor40). Every export
// is also registered by name in the runtime's registry under the module "Zor40"
// (version 4.x) when the library loads; xBase-style callers reach them there.
// Ownership and thread-safety are stated in each component header.
#pragma once

#include "zor40/client_log.h"
#include "zor40/connection_table.h"
#include "zor40/crypto_api.h"
#include "zor40/diagnostic_dumps.h"
#include "zor40/frame_codec.h"
#include "zor40/frame_io.h"
#include "zor40/pending_bytes.h"
#include "zor40/frame_limits.h"
#include "zor40/md5.h"
#include "zor40/pg_crypt.h"
#include "zor40/session_key.h"
#include "zor40/socket_channel.h"
#include "zor40/socket_utils.h"
#include "zor40/startup.h"
#include "zor40/system_replies.h"
#include "zor40/thread_locks.h"
#include "zor40/trace_out.h"
#include "zor40/value_blob.h"
#include "zor40/value_text.h"
#include "zor40/zor_error.h"
