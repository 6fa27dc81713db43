// The numbered requests of the information methods: table information (Info,
// slot 36), order information (OrderInfo, slot 66), record information (Recinfo,
// slot 30) and field information (FieldInfo, slot 18). Codes from 2000 up are
// drivers' private codes and reach the drivers unchanged.
#pragma once
#include <cstdint>

namespace rdd {

enum DbInfoCode : uint32_t {
    DBI_ISDBF = 1,          // TRUE for a DBF table
    DBI_CANPUTREC = 2,      // TRUE when the table has no BLOB fields
    DBI_GETHEADERSIZE = 3,
    DBI_LASTUPDATE = 4,     // date of the last update in the header
    DBI_GETRECSIZE = 7,
    DBI_GETLOCKARRAY = 8,   // the lock list as an array of record numbers
    DBI_TABLEEXT = 9,       // extension of the table file
    DBI_ISFLOCK = 20,
    DBI_CHILDCOUNT = 22,    // relations of which the area is the parent
    DBI_FILEHANDLE = 23,
    DBI_FULLPATH = 24,
    DBI_ISANSI = 25,
    DBI_BOF = 26,
    DBI_EOF = 27,
    DBI_DBFILTER = 28,
    DBI_FOUND = 29,
    DBI_FCOUNT = 30,
    DBI_LOCKCOUNT = 31,
    DBI_VALIDBUFFER = 32,
    DBI_ALIAS = 33,
    DBI_SHARED = 36,
    DBI_MEMOEXT = 37,
    DBI_MEMOHANDLE = 38,
    DBI_MEMOBLOCKSIZE = 40,
    DBI_RDD_NAME = 41,      // the name of the area's main driver
    DBI_READONLY = 42,
    DBI_CODEPAGE = 43,      // code-page byte of the header
    DBI_RECORDLOADS = 44,   // the record-load counter
    DBI_USER = 2000,        // first private code
};

enum DbOrderInfoCode : uint32_t {
    DBOI_CONDITION = 1,     // FOR text
    DBOI_EXPRESSION = 2,    // key expression
    DBOI_POSITION = 3,      // position of the current record in the order
    DBOI_RECNO = 4,
    DBOI_NAME = 5,
    DBOI_NUMBER = 6,
    DBOI_BAGNAME = 7,
    DBOI_BAGEXT = 8,        // bag extension from the last "."
    DBOI_UNIQUE = 9,
    DBOI_KEYTYPE = 10,
    DBOI_KEYSIZE = 11,
    DBOI_KEYVAL = 12,
    DBOI_FULLPATH = 20,
    DBOI_FILEHANDLE = 21,
    DBOI_ISDESC = 22,
    DBOI_KEYCOUNT = 26,     // keys of the order, scopes and filter applied
    DBOI_SCOPETOP = 39,
    DBOI_SCOPEBOTTOM = 40,
    DBOI_SCOPETOPCLEAR = 41,
    DBOI_SCOPEBOTTOMCLEAR = 42,
    DBOI_CUSTOM = 43,
    DBOI_ORDERCOUNT = 44,
    DBOI_ISCOND = 45,
    DBOI_SKIPUNIQUE = 46,   // skip to the next unique key; the value is the direction
};

enum DbRecordInfoCode : uint32_t {
    DBRI_DELETED = 1,
    DBRI_LOCKED = 2,
    DBRI_RECSIZE = 3,
    DBRI_RECNO = 4,
    DBRI_UPDATED = 5,       // TRUE when the record is not hot
    DBRI_BUFFPTR = 6,       // pointer to the record's bytes
    DBRI_RAWRECORD = 7,     // the record's bytes as a string
};

enum DbFieldInfoCode : uint32_t {
    DBS_NAME = 1,
    DBS_TYPE = 2,
    DBS_LEN = 3,
    DBS_DEC = 4,
};

// Driver-level information (RddInfo): codes below 128 are the runtime settings
// (Set), the others describe the default files of the DBF drivers.
enum RddInfoCode : uint32_t {
    RDDI_TABLEEXT = 200,
    RDDI_MEMOEXT = 201,
    RDDI_ORDBAGEXT = 202,
};

}  // namespace rdd
