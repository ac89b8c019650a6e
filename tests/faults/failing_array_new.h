#ifndef KELGRID_2D_TESTS_FAULTS_FAILING_ARRAY_NEW_H
#define KELGRID_2D_TESTS_FAULTS_FAILING_ARRAY_NEW_H

namespace kelgrid_2d {
namespace test {

// The binary that links failing_array_new.cpp replaces the global array operator new[]: after
// failArrayNew(n), the n-th next array allocation of the process throws std::bad_alloc, as a
// real exhausted heap would (overcommit and the sanitizer allocators never let one run out).
// n = 0 disarms. Returns the number of array allocations made so far, failed ones included.
void failArrayNew(unsigned long n);
unsigned long arrayNewCalls();

// Arms the failure for one scope and disarms it on the way out, so a test that fails early
// leaves no armed failure to the next.
class ArrayNewFailure {
 public:
  explicit ArrayNewFailure(unsigned long n = 1) { failArrayNew(n); }
  ~ArrayNewFailure() { failArrayNew(0); }
  ArrayNewFailure(const ArrayNewFailure&) = delete;
  ArrayNewFailure& operator=(const ArrayNewFailure&) = delete;
};

}  // namespace test
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_TESTS_FAULTS_FAILING_ARRAY_NEW_H
