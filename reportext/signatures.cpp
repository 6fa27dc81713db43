// Signatures, the company logo and HTML content: the pictures come from the host
// (FIRMA2BITMAPSTREAM), attributes and HTML stripping from the resource library.
#include <vector>

#include "platform/os/file_system.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/ops.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"

namespace reportext {
namespace {

// One cached signature picture, keyed by the alias and the record its area was on when the picture
// was fetched; recno is also what clearCacheEntries matches for removal.
struct SignatureEntry {
    Usual alias;
    uint32_t recno = 0;
    Usual picture;
};

std::vector<SignatureEntry>& signatureCache() {
    // Allocated once and never freed, so the cache outlives static destruction at process exit.
    static auto* cache = new std::vector<SignatureEntry>;
    return *cache;
}

}  // namespace

// The host receives x, NIL and y, in that order.
Usual Firma2Bitmap(const Usual& x, const Usual& y) { return sendHost("FIRMA2BITMAPSTREAM", {x, Usual(), y}); }

// A hit needs the same record number and the same alias; x is not part of the key. A miss asks the
// host with x alone and appends whatever it answers, NIL included.
Usual Firma2BitmapCache(const Usual& x, const Usual& xAlias) {
    auto& cache = signatureCache();
    uint32_t recno = recNoOfAlias(xAlias);
    for (const SignatureEntry& e : cache)
        if (e.recno == recno && sameAlias(e.alias, xAlias)) return e.picture;
    Usual picture = sendHost("FIRMA2BITMAPSTREAM", {x});
    cache.push_back({xAlias, recno, picture});
    return picture;
}

// NIL empties the cache, a number drops the entries on that record; always answers "".
Usual FirmaClearCache(const Usual& x) {
    clearCacheEntries(signatureCache(), x);
    return Usual("");
}

Usual AttributoFirma(const Usual& firma, const Usual& nome) {
    std::string value = res::ReadSignatureField(firma, rt::asStringText(nome));
    return Usual(value);
}

Usual Azienda_Logo() { return rt::opAdd(hostField("PATHUTENTE"), Usual("Azienda_Logo.Jpg")); }

bool IsHtmlValid(const Usual& c) { return !res::StripHTML(c.isString() ? c.str() : std::string_view(), 1).empty(); }

bool FabGetTempFile(Usual& name, const Usual& prefix) {
    std::string path = os::GetTempFileName("", prefix.isString() ? prefix.str() : std::string_view());
    if (path.empty()) return false;
    name = Usual(path);
    return true;
}

}  // namespace reportext
