// The value matrix: a small fixed table of attribute values that every database and every
// test record may carry (six rows of four cells as the library makes it; a file may give
// other dimensions, and the calls then stay inside the cells that exist). Column 1 always
// holds a text.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct dstr;
struct CovrexTextSource;
struct covrexValueMatrix {
    int32_t rows;
    int32_t columns;
    int32_t cellSize;         ///< as stored in files (16); the cells are covrexAttrValueT
    covrexAttrValueT* cells;  ///< rows * columns, row by row
};

/// A matrix of the given dimensions with the default pattern (int64 -1, "-", int64 -1,
/// int64 -1) in its first six rows; NULL for dimensions out of bounds.
covrexValueMatrix* covrexi_new_value_matrix(covrexT db, int32_t rows, int32_t columns, int32_t cellSize);
/// The database's matrix, made as 6 x 4 when absent.
covrexValueMatrix* covrexi_value_matrix(covrexT db);

/// 0 with *cell; 1 when row > 5 or column > 3 (or beyond the matrix); -1 without matrix
/// or with a NULL out.
int covrexi_matrix_cell(covrexT db, int row, int column, covrexAttrValueT** cell);
/// 0; 1 out of range; -1 for a non-text value in column 1 (the cell keeps "-").
int covrexi_set_matrix_cell(covrexT db, int row, int column, const covrexAttrValueT* value);
/// The same on a test record's matrix (6803 and -1 for a non-test).
int covrexi_test_matrix_cell(covrexT db, covrexObjT test, int row, int column, covrexAttrValueT** cell);
int covrexi_set_test_matrix_cell(covrexT db, covrexObjT test, int row, int column,
                                 const covrexAttrValueT* value);

// --- text form ---
/// Appends the header line "%d %d %d" and every cell's text form to out: 0, or -1.
int covrexi_write_matrix_text(covrexT db, dstr* out, const covrexValueMatrix* m);
/// Reads a header line and the cells it announces into *m (made with the dimensions read
/// when *m is NULL; cells beyond an existing matrix are read and dropped): 0, or -1.
int covrexi_read_matrix_text(covrexT db, CovrexTextSource* src, covrexValueMatrix** m);
/// The same on the database's open file.
int covrexi_write_db_matrix(covrexT db);
int covrexi_read_db_matrix(covrexT db);
int covrexi_write_test_matrix(covrexObjT test);
int covrexi_read_test_matrix(covrexObjT test);
