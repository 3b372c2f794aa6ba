#pragma once
// A value changed through a const owner by one thread at a time, with the borrows checked:
// any number of shared borrows, or one exclusive borrow. Taking a borrow that conflicts with a
// live one is a programming error and stops the process with a message, as a nested borrow
// would otherwise read a value that is being changed.

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace korvel_base {

[[noreturn]] inline void borrow_conflict(const char* what) {
    std::fprintf(stderr, "borrow cell: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

template <class T>
class BorrowCell {
public:
    BorrowCell() = default;
    explicit BorrowCell(T value) : value_(std::move(value)) {}
    // Moving or copying a cell takes its value; the cell must not be borrowed.
    BorrowCell(BorrowCell&& other) : value_((other.check_free(), std::move(other.value_))) {}
    BorrowCell(const BorrowCell& other) : value_((other.check_free(), other.value_)) {}
    BorrowCell& operator=(BorrowCell&& other) {
        check_free();
        other.check_free();
        value_ = std::move(other.value_);
        return *this;
    }
    BorrowCell& operator=(const BorrowCell& other) {
        check_free();
        other.check_free();
        value_ = other.value_;
        return *this;
    }

    class Shared {
    public:
        explicit Shared(const BorrowCell& cell) : cell_(&cell) {
            if (cell.borrows_ < 0) borrow_conflict("shared borrow while exclusively borrowed");
            ++cell.borrows_;
        }
        ~Shared() { --cell_->borrows_; }
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;
        const T& operator*() const { return cell_->value_; }
        const T* operator->() const { return &cell_->value_; }

    private:
        const BorrowCell* cell_;
    };

    class Exclusive {
    public:
        explicit Exclusive(const BorrowCell& cell) : cell_(&cell) {
            if (cell.borrows_ != 0) borrow_conflict("exclusive borrow while borrowed");
            cell.borrows_ = -1;
        }
        ~Exclusive() { cell_->borrows_ = 0; }
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;
        T& operator*() const { return cell_->value_; }
        T* operator->() const { return &cell_->value_; }

    private:
        const BorrowCell* cell_;
    };

    Shared borrow() const { return Shared(*this); }
    Exclusive borrow_mut() const { return Exclusive(*this); }

private:
    void check_free() const {
        if (borrows_ != 0) borrow_conflict("cell moved or assigned while borrowed");
    }

    mutable T value_{};
    mutable int borrows_ = 0;
};

}  // namespace korvel_base
