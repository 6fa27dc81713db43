#include "platform/rdd/cdx/node.h"

#include "platform/rdd/cdx/byte_order.h"
#include "platform/rdd/cdx/cdx_error.h"
#include "platform/rdd/cdx/interior_page.h"
#include "platform/rdd/cdx/leaf_page.h"

namespace rdd::cdx {

Node decodeNodeHeader(const uint8_t* page, uint32_t offset, uint16_t keyLength, uint8_t pad) {
    Node node;
    node.offset = offset;
    node.attributes = getLe16(page + layout::kNodeAttributes);
    node.left = getLe32(page + layout::kNodeLeft);
    node.right = getLe32(page + layout::kNodeRight);
    node.keyLength = keyLength;
    node.pad = pad;
    return node;
}

void encodeNodeHeader(const Node& node, uint8_t* page) {
    std::memset(page, 0, layout::kPageSize);
    putLe16(page + layout::kNodeAttributes, node.attributes);
    putLe16(page + layout::kNodeKeyCount, uint16_t(node.count()));
    putLe32(page + layout::kNodeLeft, node.left);
    putLe32(page + layout::kNodeRight, node.right);
}

Node decodeNode(const uint8_t* page, uint32_t offset, uint16_t keyLength, uint8_t pad) {
    // Only the root and leaf bits say what the node is: other writers set more
    // (Visual FoxPro does), which stay as they are when the page is written back.
    uint16_t attributes = getLe16(page + layout::kNodeAttributes);
    if (attributes & layout::kAttrLeaf) return decodeLeaf(page, offset, keyLength, pad);
    return decodeInterior(page, offset, keyLength, pad);
}

void encodeNode(const Node& node, uint8_t* page) {
    if (node.isLeaf())
        encodeLeaf(node, page);
    else
        encodeInterior(node, page);
}

}  // namespace rdd::cdx
