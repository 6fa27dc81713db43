// "_DBFCDX": stored records read for key evaluation beside the area's own
// record, which may hold unwritten changes.
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/cdxdriver/layer.h"

namespace rdd::cdxdrv {

// Saves the area's record pointer, position and status flags, then reads into a buffer of its own,
// one record long. The area's buffer, which may hold unwritten changes, is never overwritten, and
// the destructor puts everything back.
StoredRecords::StoredRecords(WorkArea* a)
    : a_(a),
      record_(a->lpRecord),
      recno_(a->lRecno),
      validBuffer_(a->fValidBuffer),
      hot_(a->fHot),
      append_(a->fAppend),
      eof_(a->fEof),
      bof_(a->fBof),
      found_(a->fFound),
      deleted_(a->fDeleted),
      buffer_(a->uiRecSize) {
    // The count comes through the area's own Reccount slot so that every layer's override runs; if
    // that fails, the count the area record holds is used.
    if (dispatch<Slot::Reccount>(a, &count_) != SUCCESS) count_ = a->lRecCount;
    a->lpRecord = buffer_.data();
    // Cleared so that moving between stored records does not write this buffer back as a changed
    // or appended record.
    a->fHot = a->fAppend = false;
}

StoredRecords::~StoredRecords() {
    a_->lpRecord = record_;
    a_->lRecno = recno_;
    a_->fValidBuffer = validBuffer_;
    a_->fHot = hot_;
    a_->fAppend = append_;
    a_->fEof = eof_;
    a_->fBof = bof_;
    a_->fFound = found_;
    a_->fDeleted = deleted_;
}

// Sets the position and marks the buffer invalid, so the next field read loads this record from
// the file rather than reusing the previous one.
void StoredRecords::visit(uint32_t recno) {
    a_->lRecno = recno;
    a_->fValidBuffer = false;
    a_->fEof = a_->fBof = false;
}

}  // namespace rdd::cdxdrv
