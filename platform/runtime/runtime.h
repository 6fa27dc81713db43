// The runtime in one include: values, arrays, symbols, objects and classes,
// codeblocks, errors, memory variables, the registry, settings, operators and the
// macro compiler and the standard functions.
#pragma once
#include "platform/runtime/array.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/item.h"
#include "platform/runtime/label.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/memvar.h"
#include "platform/runtime/object.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/stdfuncs.h"
#include "platform/runtime/symbol.h"
#include "platform/runtime/text.h"
#include "platform/runtime/trace.h"
#include "platform/runtime/usual.h"
