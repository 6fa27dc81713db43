/*
 * Defines the runtime classes CobolRecordReader and CobolServer, whose methods and accesses
 * forward to the native RecordReader or CobolServer behind the object. Both Init methods answer
 * the object itself. Each class is defined through its own once_flag. The server's definition
 * first registers the reader class, because addRecTypeInfo creates reader instances by that
 * class's name.
 */
#include <mutex>

#include "platform/runtime/class_exports.h"
#include "textserver/cobol/cobol_server.h"
#include "textserver/cobol/record_reader.h"
#include "textserver/text/exported.h"

namespace textserver::cobol {
namespace {

using rt::arg;
using rt::Args;
using rt::Object;
using rt::Usual;

// These casts take for granted that the receiver was built as the native type its class declares
// with native<>().
RecordReader& R(Object& o) { return static_cast<RecordReader&>(o); }
CobolServer& C(Object& o) { return static_cast<CobolServer&>(o); }
Usual selfOf(Object& o) { return Usual(rt::ObjectRef(&o)); }
// A non-numeric, zero or negative field number becomes 0. readValue answers 0 with NIL, and
// writeValue refuses it with a trace.
size_t fieldNumber(const Usual& v) { return v.isNumeric() && v.toInt64() > 0 ? size_t(v.toInt64()) : 0; }

void defineRecordReaderClass() {
    rt::ExportedClassBuilder b(kModule, "CobolRecordReader");
    b.native<RecordReader>();
    b.method("Init", [](Object& o, Args a) {
        R(o).init(arg(a, 0), arg(a, 1), arg(a, 2));
        return selfOf(o);
    });
    b.method("SET", [](Object& o, Args a) {
        R(o).set(arg(a, 0));
        return Usual();
    });
    b.method("__ReadValue", [](Object& o, Args a) { return R(o).readValue(fieldNumber(arg(a, 0))); });
    b.method("__WriteValue", [](Object& o, Args a) {
        return writeAnswer(R(o).writeValue(fieldNumber(arg(a, 0)), arg(a, 1)));
    });
    b.method("Test", [](Object& o, Args a) { return Usual(R(o).test(arg(a, 0).str())); });
    // Answered as an int32; an unknown name gives 0.
    b.method("FieldPos", [](Object& o, Args a) { return Usual(int32_t(R(o).fieldPos(arg(a, 0)))); });
    // Only the pending flag is cleared here; the record text keeps the changed fields.
    b.method("__Stable", [](Object& o, Args) {
        R(o).writePending = false;
        return Usual();
    });
    b.access("Type", [](Object& o, Args) { return Usual(R(o).typeTag); });
    b.access("FCount", [](Object& o, Args) { return Usual(int32_t(R(o).defs.size())); });
    b.access("RecordBuffer", [](Object& o, Args) { return Usual(R(o).record); });
    b.access("RecSize", [](Object& o, Args) { return Usual(R(o).recordSize); });
    b.access("WritePending", [](Object& o, Args) { return Usual(R(o).writePending); });
}

void defineCobolServerClass() {
    registerRecordReaderClass();
    rt::ExportedClassBuilder b(kModule, "CobolServer");
    b.native<CobolServer>();
    b.method("Init", [](Object& o, Args a) {
        C(o).init(arg(a, 0));
        return selfOf(o);
    });
    b.method("AddRecTypeInfo", [](Object& o, Args a) {
        C(o).addRecTypeInfo(arg(a, 0), arg(a, 1), arg(a, 2));
        return Usual();
    });
    b.method("Open", [](Object& o, Args) { return Usual(C(o).open()); });
    b.method("Create", [](Object& o, Args) { return Usual(C(o).create()); });
    b.method("Close", [](Object& o, Args) { return Usual(C(o).close()); });
    b.method("Skip", [](Object& o, Args a) { return Usual(C(o).skip(arg(a, 0))); });
    b.method("Goto", [](Object& o, Args a) { return Usual(C(o).goTo(arg(a, 0))); });
    b.method("GoBottom", [](Object& o, Args) { return Usual(C(o).goBottom()); });
    b.method("Stable", [](Object& o, Args) { return Usual(C(o).stable()); });
    b.method("FieldGet", [](Object& o, Args a) { return C(o).fieldGet(arg(a, 0)); });
    b.method("FieldPut", [](Object& o, Args a) { return C(o).fieldPut(arg(a, 0), arg(a, 1)); });
    b.method("FieldPos", [](Object& o, Args a) { return Usual(int32_t(C(o).fieldPos(arg(a, 0)))); });
    b.access("FCount", [](Object& o, Args) { return Usual(int32_t(C(o).fCount())); });
    b.method("Commit", [](Object& o, Args) { return Usual(C(o).commit()); });
    b.method("__CheckPending", [](Object& o, Args) { return Usual(C(o).checkPending()); });
    b.method("Append", [](Object& o, Args a) { return Usual(C(o).append(arg(a, 0))); });
    b.access("RecNo", [](Object& o, Args) { return Usual(C(o).recNo); });
    // RecCount reads -1 until the line index reaches the file's end.
    b.access("RecCount", [](Object& o, Args) { return Usual(C(o).recCount); });
    b.access("EOF", [](Object& o, Args) { return Usual(C(o).eof); });
    b.access("BOF", [](Object& o, Args) { return Usual(C(o).bof); });
    b.access("FileSpec", [](Object& o, Args) { return C(o).fileSpec; });
    // Tests the handle alone, not whether Close already ran.
    b.access("Used", [](Object& o, Args) { return Usual(C(o).handle != 0); });
}

}  // namespace

// call_once defines the class once, even when first calls race, and makes later callers wait until
// it is defined.
void registerRecordReaderClass() {
    static std::once_flag once;
    std::call_once(once, defineRecordReaderClass);
}

void registerCobolServerClass() {
    static std::once_flag once;
    std::call_once(once, defineCobolServerClass);
}

}  // namespace textserver::cobol
