// The runtime class CRYPTOAPI over zor40::CryptoAPI, and the functions
// EncryptData, DecryptData and _InitEngine.
#include "platform/runtime/object.h"
#include "zor40/crypto/crypto_api.h"
#include "zor40/export_helpers.h"

namespace zor40 {
namespace {

// A runtime object carrying one CryptoAPI per instance; every method registered below reaches it
// through a dynamic_cast.
class CryptoAPIObject : public rt::Object {
public:
    explicit CryptoAPIObject(const rt::ClassDef* cls) : rt::Object(cls) {}
    CryptoAPI api;
};

// Methods with nothing to return answer with the receiving object itself.
rt::Usual self(rt::Object& o) { return rt::Usual(rt::ObjectRef(&o)); }

// A method body that meets a C++ failure answers `failure`; BREAK passes through.
template <class F>
rt::MethodFn guarded(rt::Usual failure, F body) {
    // A receiver that is not a CryptoAPIObject answers failure, just as a C++ failure inside the
    // body does; failure and body are captured by value.
    return [failure, body](rt::Object& o, rt::Args a) -> rt::Usual {
        auto* obj = dynamic_cast<CryptoAPIObject*>(&o);
        if (!obj) return failure;
        return rt::guarded(failure, body, *obj, a);
    };
}

// NotOpened answers the object instead of a logic, so a caller can tell an unopened file from an
// invalid one; Valid gives true, and any other check gives false.
rt::Usual fileCheckResult(rt::Object& o, CryptoAPI::FileCheck check) {
    if (check == CryptoAPI::FileCheck::NotOpened) return self(o);
    return rt::Usual(check == CryptoAPI::FileCheck::Valid);
}

void registerClass() {
    using Obj = CryptoAPIObject;
    // Failure answers: false for logic results, an empty string for text results, and NIL for the
    // methods that return self.
    const rt::Usual no(false), empty("");
    rt::ClassBuilder b(kCryptoApiClass);
    b.native<CryptoAPIObject>();
    b.method("SESSIONEND", guarded(rt::Usual(), [](Obj& o, rt::Args) {
        o.api.sessionEnd();
        return self(o);
    }));
    b.method("SESSIONSTART", guarded(no, [](Obj& o, rt::Args) { return rt::Usual(o.api.sessionStart()); }));
    // The third argument of validateFile is false here and true for VALIDATEFILE_KEYPAIRNORMAL;
    // apart from that the two methods take the same two texts.
    b.method("VALIDATEFILE_KEYPAIR", guarded(no, [](Obj& o, rt::Args a) {
        return fileCheckResult(o, o.api.validateFile(textArg(a, 0), textArg(a, 1), false));
    }));
    b.method("DECRYPT", guarded(empty, [](Obj& o, rt::Args a) { return rt::Usual(o.api.decrypt(textArg(a, 0))); }));
    b.method("IMPORT_PUBLICKEY",
             guarded(no, [](Obj& o, rt::Args a) { return rt::Usual(o.api.importPublicKey(logicArg(a, 0))); }));
    // Same call as VALIDATEFILE_KEYPAIR, with the flag set to true.
    b.method("VALIDATEFILE_KEYPAIRNORMAL", guarded(no, [](Obj& o, rt::Args a) {
        return fileCheckResult(o, o.api.validateFile(textArg(a, 0), textArg(a, 1), true));
    }));
    b.method("ENCRYPT", guarded(empty, [](Obj& o, rt::Args a) { return rt::Usual(o.api.encrypt(textArg(a, 0))); }));
    b.method("HWTOKENSTART", guarded(rt::Usual(), [](Obj& o, rt::Args) {
        o.api.hwTokenStart();
        return self(o);
    }));
    b.access("ERRORSTRING", guarded(empty, [](Obj& o, rt::Args) { return rt::Usual(o.api.errorString()); }));
    b.access("INERROR", guarded(no, [](Obj& o, rt::Args) { return rt::Usual(o.api.inError()); }));
    // The key values are static members of CryptoAPI, so every object shares them and the receiver
    // goes unused.
    b.access("VALUEPUBLICKEY", guarded(empty, [](Obj&, rt::Args) { return rt::Usual(CryptoAPI::valuePublicKey()); }));
    b.assign("VALUEPUBLICKEY", guarded(empty, [](Obj&, rt::Args a) {
        CryptoAPI::setValuePublicKey(textArg(a, 0));
        // An assignment answers with its argument unchanged.
        return rt::arg(a, 0);
    }));
    b.access("VALUEPUBLICPRIVATEKEY",
             guarded(empty, [](Obj&, rt::Args) { return rt::Usual(CryptoAPI::valuePublicPrivateKey()); }));
    b.assign("VALUEPUBLICPRIVATEKEY", guarded(empty, [](Obj&, rt::Args a) {
        CryptoAPI::setValuePublicPrivateKey(textArg(a, 0));
        return rt::arg(a, 0);
    }));
    // Takes a logic and a 32-bit number, in that order.
    b.method("GENERATE_KEYPAIR", guarded(no, [](Obj& o, rt::Args a) {
        return rt::Usual(o.api.generateKeyPair(logicArg(a, 0), u32Arg(a, 1)));
    }));
    b.method("EXPORT_KEYPAIR",
             guarded(no, [](Obj& o, rt::Args a) { return rt::Usual(o.api.exportKeyPair(textArg(a, 0))); }));
    b.method("SIGNFILE_KEYPAIR", guarded(no, [](Obj& o, rt::Args a) {
        return rt::Usual(o.api.signFile(textArg(a, 0), textArg(a, 1)));
    }));
    b.method("IMPORT_KEYPAIR", guarded(no, [](Obj& o, rt::Args a) {
        return rt::Usual(o.api.importKeyPair(textArg(a, 0), logicArg(a, 1)));
    }));
    b.method("SIGNVALIDATE_KEYPAIR", guarded(empty, [](Obj& o, rt::Args a) {
        return rt::Usual(o.api.signValidate(textArg(a, 0), logicArg(a, 1)));
    }));
    b.method("SESSIONKEYFROMPASSWORD",
             guarded(no, [](Obj& o, rt::Args a) { return rt::Usual(o.api.sessionKeyFromPassword(textArg(a, 0))); }));
    // Only the second argument reaches recordError; the first is never read.
    b.method("MESSAGEBOX", guarded(rt::Usual(), [](Obj& o, rt::Args a) {
        o.api.recordError(textArg(a, 1));
        return self(o);
    }));
    b.method("IMPORT_PRIVATEKEY", guarded(no, [](Obj& o, rt::Args a) {
        return rt::Usual(o.api.importPrivateKey(textArg(a, 0), logicArg(a, 1)));
    }));
}

}  // namespace

// The class is registered before the bare functions. ENCRYPTDATA and DECRYPTDATA each take three
// texts and a logic, and _INITENGINE answers NIL once initCryptoEngine returns.
void registerCryptoApiExports() {
    registerClass();
    exportBare("ENCRYPTDATA", [](rt::Args a) {
        return rt::Usual(encryptData(textArg(a, 0), textArg(a, 1), textArg(a, 2), logicArg(a, 3)));
    });
    exportBare("DECRYPTDATA", [](rt::Args a) {
        return rt::Usual(decryptData(textArg(a, 0), textArg(a, 1), textArg(a, 2), logicArg(a, 3)));
    });
    exportFn("_INITENGINE", rt::Usual(), [](rt::Args) {
        initCryptoEngine();
        return rt::Usual();
    });
}

}  // namespace zor40
