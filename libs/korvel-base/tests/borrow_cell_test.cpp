// The borrow-checked cell: shared borrows together, one exclusive borrow alone, and a conflicting
// borrow stopping the process.
#include <gtest/gtest.h>

#include <map>

#include "korvel_base/borrow_cell.hpp"

namespace borrow_cell_test {
namespace {

using Cell = korvel_base::BorrowCell<std::map<int, int>>;

TEST(BorrowCell, SharedAndExclusiveInTurn) {
    Cell cell;
    {
        auto writer = cell.borrow_mut();
        (*writer)[1] = 10;
    }
    {
        const auto a = cell.borrow();
        const auto b = cell.borrow();
        EXPECT_EQ(a->at(1), 10);
        EXPECT_EQ(b->size(), 1u);
    }
    Cell moved = std::move(cell);
    EXPECT_EQ(moved.borrow()->at(1), 10);
}

TEST(BorrowCellDeathTest, ConflictingBorrowsStop) {
    const Cell cell;
    EXPECT_DEATH(
        {
            const auto reading = cell.borrow();
            auto writing = cell.borrow_mut();
        },
        "exclusive borrow while borrowed");
    EXPECT_DEATH(
        {
            auto writing = cell.borrow_mut();
            const auto reading = cell.borrow();
        },
        "shared borrow while exclusively borrowed");
}

}  // namespace
}  // namespace borrow_cell_test
