// DbfWriter: creates and extends dBase III files (.DBF, version byte 3, no
// memo file), one row at a time: append a blank row, then set its fields one
// by one. The row is written when the next one is appended or the file is
// closed; the header's record count and date are brought up to date at the
// close.
//
// File layout (numbers little-endian):
//
// OFFSET              SIZE DESCRIPTION
//      0                 1 0x03
//      1                 3 date of last update: year - 1900, month, day
//      4                 4 number of records
//      8                 2 header length = 32 * field count + 33
//     10                 2 record length = 1 + sum of the field lengths
//     12                17 zero
//     29                 1 code page mark (language driver): 01h, DOS code
//                          page 437, which every text in the table is in
//     30                 2 zero
//     32 + 32 * (i - 1) 32 descriptor of field i: name (11 bytes, zero
//                          padded), type, 4 zero, length, decimals (type N
//                          only), 14 zero
//     32 + 32 * count    1 0x0D
//     header + rl*(r-1) rl row r: deletion flag (blank) and the fields
//     after the last row 1 0x1A
//
// Field contents are text of exactly the field's length: C left-aligned and
// blank-padded, N right-aligned with its decimals, D eight digits yyyymmdd,
// L "T" or "F".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/real48.h"
#include "reports/replacing_file.h"

namespace reports {

constexpr int kDbfMaxFields = 50;

// Results in DbfWriter::DbfError besides 0 (success) and the DOS code of a
// failed file operation (ui::DosCodeFromErrno).
constexpr int kDbfNoField = -2;   // no field of that name
constexpr int kDbfNoRow = -3;     // no current row
constexpr int kDbfBadFile = -4;   // an existing file that is not a dBase III table this writer can extend

struct DbfField {
  std::string Name;      // at most 10 characters; compared exactly (case-sensitive)
  char Type = 'C';       // 'C', 'N', 'L' or 'D'
  uint8_t Length = 0;    // D is always 8, L always 1
  uint8_t Decimals = 0;  // type N only
  uint16_t Offset = 0;   // position within the row after the deletion flag
};

// One open .DBF file. Not copyable; the destructor writes the last row and
// closes a file still open, without the header update and without
// reporting (call DbfClose to learn the result); a table of DbfReplace not
// closed is given up, the file it was to replace left as it was.
class DbfWriter {
 public:
  DbfWriter() = default;
  DbfWriter(const DbfWriter&) = delete;
  DbfWriter& operator=(const DbfWriter&) = delete;
  ~DbfWriter();

  // The field table: filled by the caller before DbfCreate, built from the
  // header by DbfOpen.
  std::vector<DbfField> Fields;

  // Creates (or replaces) the file with the field table: the header is
  // written and synced in a temporary file beside it that is then renamed
  // over the name, so the table appears only whole and a failed create
  // leaves an old file as it was; a read-only file is refused (5). A name
  // whose last path component has no "." gets ".DBF". Names longer than 10 characters
  // are cut to 10 in the table. The table needs 1..50 fields of
  // types C, N, F, L, D, each with a name and (C, N, F) a length of at least
  // 1 (D and L get theirs set here); anything else is kDbfBadFile and no
  // file is touched.
  bool DbfCreate(std::string_view file_name);
  // As DbfCreate, for a table written whole that replaces the file: the
  // rows go to a temporary file beside it in large blocks, and DbfClose
  // syncs it and renames it over the file. Until a DbfClose without error
  // the file stays as it was; a failed close or a writer destroyed before
  // closing leaves no temporary file. Refused with 5 when the file exists
  // and is not a regular, writable file (replacing_file.h).
  bool DbfReplace(std::string_view file_name);
  // Opens an existing file for appending. The header is checked against the
  // file: version byte 3, 1..50 descriptors of types C, N, F, L, D ending in
  // 0x0D inside the header, the record length equal to 1 + the field lengths,
  // and the counted rows inside the file; anything else is kBadFile and the
  // file is left untouched. A missing file gives 2.
  bool DbfOpen(std::string_view file_name);
  // Writes the previous row, adds a row of blanks behind the last counted row
  // (0x1A after it) and makes it the current row. Starts a new row error
  // (RowError); a failed write of the previous row is this call's error.
  bool DbfAppendBlank();
  // Writes a value into the current row, converted by the field's type:
  // C the text; N (and F) the value right-aligned with the field's decimals,
  // rounded, or "*" across the field when it does not fit; D from dd.mm.yyyy
  // the digits yyyymmdd; L "T" or "F".
  bool DbfSetField(std::string_view name, std::string_view text);
  bool DbfSetField(std::string_view name, records::Real48 value);
  bool DbfSetField(std::string_view name, bool value);
  // A literal is text, not the logical value its pointer would convert to.
  bool DbfSetField(std::string_view name, const char* text) {
    return DbfSetField(name, std::string_view(text));
  }
  // Writes the text as it is into the field, cut or blank-padded to its length.
  bool DbfPutText(std::string_view name, std::string_view text);
  // Writes the last row, updates the header when something changed (record
  // count, date), syncs and closes (and for DbfReplace puts the table in
  // place). An error found only here is returned, never success.
  bool DbfClose();
  // The index in Fields of the first field named exactly "name", or -1.
  int DbfFindField(std::string_view name) const;

  bool IsOpen() const { return fd_ >= 0 || replacing_.IsOpen(); }
  uint32_t RecordCount() const { return record_count_; }
  uint32_t CurrentRecord() const { return current_record_; }
  uint16_t HeaderLength() const { return header_length_; }
  uint16_t RecordLength() const { return record_length_; }
  // The result of the last operation: 0 or an error code (see above).
  int DbfError() const { return error_; }
  // The first error since the last DbfAppendBlank (or the open), so a row
  // whose early field failed is not taken for written when a later one
  // succeeded. DbfClose folds its own result in.
  int RowError() const { return row_error_; }

 private:
  bool Fail(int code);
  bool Succeed();
  bool WriteAt(uint64_t pos, const void* data, size_t n);
  bool FlushRow();
  void CloseQuietly();
  bool Start(std::string_view file_name, bool replace);
  bool PutCell(size_t field, std::string_view text);
  bool CloseReplacing();
  // DbfCreate: the synced temporary file "temp" renamed to "name" (nothing
  // to do for a file created in place, temp empty); a failed create's
  // temporary file removed and the handle closed.
  bool PutInPlace(const std::string& temp, const std::string& name);
  void DiscardTemp(const std::string& temp);

  // The row appended last is kept here with its 0x1A and written as a whole
  // when the next row is appended or the file is closed: one write a row
  // instead of one a field.
  std::string row_;
  bool row_pending_ = false;

  int fd_ = -1;               // the file written in place (DbfCreate, DbfOpen)
  ReplacingFile replacing_;   // or the table that replaces it (DbfReplace)
  uint32_t record_count_ = 0;
  uint32_t current_record_ = 0;
  uint16_t header_length_ = 0;
  uint16_t record_length_ = 0;
  bool changed_ = false;
  int error_ = 0;
  int row_error_ = 0;
};

// The file name as created and opened: ".DBF" appended when the last path
// component has no ".".
std::string DbfFileName(std::string_view file_name);

}  // namespace reports
