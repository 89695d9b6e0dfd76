// The value matrix of databases and test records: making it with its default rows, the
// type-checked cell setters, and its text form.
#include "coverage/covrex_matrix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/dstr.h"
#include "coverage/covrex_attr_text.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_mem.h"

namespace {

/// Far beyond any matrix a writer makes; a file claiming more is damaged.
constexpr int64_t kMaxCells = 1 << 16;

// The whole cell is cleared first, so fields not set below are zero. The "-" is a string literal
// rather than database memory, so a default cell's text must not be released or edited in place.
void defaultCell(covrexAttrValueT* cell, int32_t column)
{
    *cell = covrexAttrValueT{};
    if (column == 1) {
        cell->type = COVREX_ATTR_STRING;
        cell->u.svalue = "-";
    } else {
        cell->type = COVREX_ATTR_INT64;
        cell->u.i64value = -1;
    }
}

// The casts turn a negative index into a huge unsigned number, so one comparison rejects both
// ends: -1 becomes 4294967295. The fixed limits 5 and 3 hold even when a file gave a larger
// matrix; the tests against rows and columns cover a smaller one.
bool inRange(const covrexValueMatrix* m, int row, int column)
{
    return static_cast<unsigned>(row) <= 5 && static_cast<unsigned>(column) <= 3 && row < m->rows &&
           column < m->columns;
}

// The range is tested before the value, so a NULL value outside the matrix gives 1, not -1.
int setCell(covrexT db, covrexValueMatrix* m, int row, int column, const covrexAttrValueT* value)
{
    if (!inRange(m, row, column))
        return 1;
    covrexAttrValueT* cell = &m->cells[row * m->columns + column];
    if (!value)
        return -1;
    // A refused value still changes the cell: its earlier text is replaced by "-", which keeps
    // column 1 a text.
    if (column == 1 && value->type != COVREX_ATTR_STRING) {
        defaultCell(cell, 1);
        return -1;
    }
    *cell = *value;
    // The struct copy took over the caller's pointer; duplicating the text in db lets the cell
    // outlive the caller's buffer.
    if (value->type == COVREX_ATTR_STRING)
        cell->u.svalue = covrexi_strdup(db, value->u.svalue);
    return 0;
}

// With make set, a missing matrix is created as 6 x 4, but only when the record's database handle
// passes. Otherwise the result is NULL, which callers must test for.
covrexValueMatrix* testMatrix(covrexObjT test, bool make)
{
    auto* t = static_cast<covrexTestRecord*>(test);
    if (!t->valueMatrix && make && covrexi_handle_ok(t->db))
        t->valueMatrix = covrexi_new_value_matrix(t->db, 6, 4, 16);
    return static_cast<covrexValueMatrix*>(t->valueMatrix);
}

int writeOut(covrexT db, dstr* text)
{
    covrexFileStream* s = covrexi_db_stream(db);
    if (!s)
        return -1;
    return covrexi_file_write(dstrValue(text), 1, text->length, s) == 0 ? 0 : -1;
}

}  // namespace

covrexValueMatrix* covrexi_new_value_matrix(covrexT db, int32_t rows, int32_t columns, int32_t cellSize)
{
    // The product is taken in 64 bits because 65536 x 65536 does not fit in 32 and could pass as a
    // small number. Exactly 65536 cells, such as 256 x 256, are still accepted.
    if (rows < 0 || columns < 0 || static_cast<int64_t>(rows) * columns > kMaxCells)
        return nullptr;
    auto* m = static_cast<covrexValueMatrix*>(covrexi_alloc(db, sizeof(covrexValueMatrix)));
    m->rows = rows;
    m->columns = columns;
    m->cellSize = cellSize;
    size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    m->cells =
        cells ? static_cast<covrexAttrValueT*>(covrexi_alloc(db, cells * sizeof(covrexAttrValueT))) : nullptr;
    // An 8 x 5 matrix gets 24 of its 40 cells filled here. The index uses the real column count:
    // with five columns, row 2, column 1 is cell 11.
    for (int32_t r = 0; r < rows && r < 6; ++r)
        for (int32_t c = 0; c < columns && c < 4; ++c)
            defaultCell(&m->cells[r * columns + c], c);
    return m;
}

covrexValueMatrix* covrexi_value_matrix(covrexT db)
{
    if (!db->valueMatrix)
        db->valueMatrix = covrexi_new_value_matrix(db, 6, 4, 16);
    return static_cast<covrexValueMatrix*>(db->valueMatrix);
}

// Unlike the setter, this does not create a missing matrix. The result points into the matrix
// itself, so a write through it changes the stored value without setCell's type test and text
// copy.
int covrexi_matrix_cell(covrexT db, int row, int column, covrexAttrValueT** cell)
{
    if (!covrexi_handle_ok(db) || !db->valueMatrix || !cell)
        return -1;
    auto* m = static_cast<covrexValueMatrix*>(db->valueMatrix);
    if (!inRange(m, row, column))
        return 1;
    *cell = &m->cells[row * m->columns + column];
    return 0;
}

int covrexi_set_matrix_cell(covrexT db, int row, int column, const covrexAttrValueT* value)
{
    // Tested first because covrexi_value_matrix reads db without a check of its own.
    if (!covrexi_handle_ok(db))
        return -1;
    return setCell(db, covrexi_value_matrix(db), row, column, value);
}

int covrexi_test_matrix_cell(covrexT, covrexObjT test, int row, int column, covrexAttrValueT** cell)
{
    if (!covrexi_is_test_record(test)) {
        COVREX_REPORT(6803);
        return -1;
    }
    covrexValueMatrix* m = testMatrix(test, false);
    if (!m || !cell)
        return -1;
    if (!inRange(m, row, column))
        return 1;
    *cell = &m->cells[row * m->columns + column];
    return 0;
}

int covrexi_set_test_matrix_cell(covrexT, covrexObjT test, int row, int column, const covrexAttrValueT* value)
{
    if (!covrexi_is_test_record(test)) {
        COVREX_REPORT(6803);
        return -1;
    }
    covrexValueMatrix* m = testMatrix(test, true);
    if (!m)
        return -1;
    // Texts are duplicated into the record's own database; the unnamed database parameter is not
    // used.
    return setCell(static_cast<covrexTestRecord*>(test)->db, m, row, column, value);
}

// Stops at the first cell that fails and returns its code. The header and earlier cells are then
// already in out, so a caller must use out only after a 0.
int covrexi_write_matrix_text(covrexT db, dstr* out, const covrexValueMatrix* m)
{
    char header[64];
    std::snprintf(header, sizeof header, "%d %d %d\n", m->rows, m->columns, m->cellSize);
    dstrAppend(out, header);
    int64_t cells = static_cast<int64_t>(m->rows) * m->columns;
    for (int64_t i = 0; i < cells; ++i)
        if (int r = covrexi_write_attr_value_text(db, out, &m->cells[i]); r != 0)
            return r;
    return 0;
}

int covrexi_read_matrix_text(covrexT db, CovrexTextSource* src, covrexValueMatrix** m)
{
    dstr line;
    dstrInit(&line);
    int rows = 0, columns = 0, cellSize = 0;
    // Numbers missing from the header stay 0, and only a line without even a row count is refused.
    // A header of just "6" gives 6 rows of 0 columns, so no cells are read.
    int got = src->read_line(src->ctx, &line)
                  ? std::sscanf(dstrValue(&line), "%d %d %d", &rows, &columns, &cellSize)
                  : 0;
    dstrFree(&line);
    if (got < 1)
        return -1;
    // Repeated here because covrexi_new_value_matrix is not called when a matrix exists, and the
    // loops below would then run for whatever size the header claims.
    if (rows < 0 || columns < 0 || static_cast<int64_t>(rows) * columns > kMaxCells)
        return -1;
    if (!*m) {
        if (columns <= 0)
            return 0;
        *m = covrexi_new_value_matrix(db, rows, columns, cellSize);
        if (!*m)
            return -1;
    }
    // The loops follow the header, not the matrix: 8 x 4 read into a 6 x 4 matrix consumes 32
    // cells and keeps 24. A failing cell ends the read with the earlier ones already replaced.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            covrexAttrValueT v{};
            if (int result = covrexi_read_attr_value_text(db, src, &v); result != 0)
                return result;
            // Cells beyond the matrix in memory are read (the file stays in step) and dropped.
            if (r < (*m)->rows && c < (*m)->columns)
                (*m)->cells[r * (*m)->columns + c] = v;
        }
    }
    return 0;
}

int covrexi_write_db_matrix(covrexT db)
{
    dstr text;
    dstrInit(&text);
    // The text is completed in memory before writeOut, so a cell that fails to convert leaves
    // nothing written to the file.
    int r = covrexi_write_matrix_text(db, &text, covrexi_value_matrix(db));
    if (r == 0)
        r = writeOut(db, &text);
    dstrFree(&text);
    return r;
}

int covrexi_read_db_matrix(covrexT db)
{
    CovrexTextSource src = covrexi_db_text_source(db);
    auto* m = static_cast<covrexValueMatrix*>(db->valueMatrix);
    int r = covrexi_read_matrix_text(db, &src, &m);
    // Stored whatever r is: a matrix made before a cell failed is kept, partly read. The pointer
    // is NULL only when no matrix existed and none was made.
    if (m)
        db->valueMatrix = m;
    return r;
}

int covrexi_write_test_matrix(covrexObjT test)
{
    if (!covrexi_is_test_record(test))
        return -1;
    auto* t = static_cast<covrexTestRecord*>(test);
    // Creates a missing matrix, so a test whose cells were never set is written with the default
    // rows.
    covrexValueMatrix* m = testMatrix(test, true);
    if (!m)
        return -1;
    dstr text;
    dstrInit(&text);
    int r = covrexi_write_matrix_text(t->db, &text, m);
    if (r == 0)
        r = writeOut(t->db, &text);
    dstrFree(&text);
    return r;
}

int covrexi_read_test_matrix(covrexObjT test)
{
    if (!covrexi_is_test_record(test))
        return -1;
    auto* t = static_cast<covrexTestRecord*>(test);
    if (!covrexi_handle_ok(t->db))
        return -1;
    CovrexTextSource src = covrexi_db_text_source(t->db);
    auto* m = static_cast<covrexValueMatrix*>(t->valueMatrix);
    int r = covrexi_read_matrix_text(t->db, &src, &m);
    if (m)
        t->valueMatrix = m;
    return r;
}
