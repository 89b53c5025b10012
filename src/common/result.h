#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace veyo {

// The error side of a Result: a display text, worded as the caller will show it.
struct Error {
    std::string message;
};

inline Error Err(std::string message) {
    return Error{std::move(message)};
}

// Value or error text. No exceptions cross a module boundary; a Result does.
template <class T>
class [[nodiscard]] Result {
  public:
    using value_type = T;

    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}      // NOLINT implicit
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT implicit

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(data_).message; }
    Error take_error() && { return std::get<1>(std::move(data_)); }

  private:
    std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    using value_type = void;

    Result() = default;
    Result(Error error) : error_(std::move(error.message)), failed_(true) {}  // NOLINT implicit

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }
    Error take_error() && { return Error{std::move(error_)}; }

  private:
    std::string error_;
    bool failed_ = false;
};

inline Result<void> Ok() {
    return {};
}

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};
template <class T>
inline constexpr bool is_result_v = is_result<std::remove_cvref_t<T>>::value;

}  // namespace veyo

// Propagates the error of a Result<...> expression out of a function returning a Result.
#define VEYO_TRY(expr)                                                              \
    do {                                                                            \
        auto veyo_try_result_ = (expr);                                             \
        if (!veyo_try_result_.ok()) return ::veyo::Error{veyo_try_result_.error()}; \
    } while (0)
