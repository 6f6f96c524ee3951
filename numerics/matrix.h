#pragma once
// Matrix: rows × cols doubles in one zero-filled row-major block plus a table of row starts
// (row i starts at block + i·cols, and the table's first entry is the block itself).
// Element (i, j) is m[i][j]. Sizes travel as separate arguments to the kernels; the
// object remembers them only for ownership and checks.
//
// A Matrix owns its storage (move-only). allocMatrix returns an empty Matrix when the
// memory cannot be had; freeMatrix releases it early. Both mirror the system's historic
// allocation calls so stages read like their descriptions.

#include <cstddef>
#include <new>
#include <vector>

namespace zor {

class Matrix {
 public:
  Matrix() = default;
  ~Matrix() { release(); }
  Matrix(Matrix&& other) noexcept;
  Matrix& operator=(Matrix&& other) noexcept;
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;

  // A const Matrix is read-only: its rows are handed out as const.
  double* operator[](int row) { return rowStarts_[row]; }
  const double* operator[](int row) const { return rowStarts_[row]; }
  double* const* rowTable() { return rowStarts_; }
  const double* const* rowTable() const { return rowStarts_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  explicit operator bool() const { return rowStarts_ != nullptr; }
  bool empty() const { return rowStarts_ == nullptr; }

  // Sets every element to 0.
  void zero();

 private:
  friend Matrix allocMatrix(int rows, int cols);
  void release();

  double** rowStarts_ = nullptr;
  int rows_ = 0;
  int cols_ = 0;
};

// A zero-filled rows × cols matrix; empty (false) when rows or cols is below 1 or the
// memory cannot be had.
Matrix allocMatrix(int rows, int cols);
void freeMatrix(Matrix& matrix);

// Resizes vector to size zero-filled (value-initialised) elements; false, instead of an
// exception, when the memory cannot be had.
template <typename T>
bool allocVector(std::vector<T>& vector, size_t size) {
  try {
    vector.assign(size, T{});
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace zor
