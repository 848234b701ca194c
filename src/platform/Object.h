// Object references for the Foundation-like layer: the stand-ins for Objective-C's "id".
//
// `Target` is a weak reference with an identity: the receiver of a delayed perform or
// an observer of notifications. The platform retains neither (a destroyed target is simply
// never called), and cancellation and removal match by identity (the object's address).
//
// `Object` is a strong "any object" argument: nil, a property-list Value (compared by
// value, as isEqual: compares strings and numbers), or any shared object (compared by
// identity, as isEqual: does for objects without their own equality). It is the argument
// of delayed performs and the `object` of notifications.
#pragma once

#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/Value.h"

namespace zr::platform {

class Target {
public:
    Target() = default;
    template <class T>
    Target(const std::shared_ptr<T>& p)
        : identity_(static_cast<const void*>(p.get())), life_(std::shared_ptr<const void>(p)), weak_(true) {}
    /// From a weak pointer; an expired one gives a target that is never alive.
    template <class T>
    Target(const std::weak_ptr<T>& w) : life_(std::weak_ptr<const void>(w)), weak_(true) {
        if (auto p = w.lock()) identity_ = static_cast<const void*>(p.get());
    }
    /// A target whose lifetime the platform cannot see (not held by a shared_ptr). The owner
    /// must cancel/remove everything aimed at it before it dies.
    static Target unretained(const void* p) {
        Target t;
        t.identity_ = p;
        return t;
    }

    const void* identity() const { return identity_; }
    bool isNull() const { return identity_ == nullptr; }
    /// Whether the object still exists (always true for unretained targets that are not null).
    bool alive() const { return identity_ && (!weak_ || !life_.expired()); }
    /// Keeps a weakly held target alive for the duration of a call; null when it is gone.
    /// (For unretained targets returns an empty pointer; check `alive()` instead.)
    std::shared_ptr<const void> lock() const { return life_.lock(); }
    bool isWeak() const { return weak_; }

    friend bool operator==(const Target& a, const Target& b) { return a.identity_ == b.identity_; }

private:
    const void* identity_ = nullptr;
    std::weak_ptr<const void> life_;
    bool weak_ = false;
};

namespace detail {
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
}  // namespace detail

class Object {
public:
    Object() = default;
    Object(std::nullptr_t) {}
    Object(Value v) : value_(std::move(v)) {}
    /// Anything a Value is made from (numbers, strings, data, dates): Object(1), Object("name").
    template <class V>
        requires(std::is_constructible_v<Value, V &&> && !detail::IsSharedPtr<std::remove_cvref_t<V>>::value &&
                 !std::is_same_v<std::remove_cvref_t<V>, Value> && !std::is_same_v<std::remove_cvref_t<V>, Object> &&
                 !std::is_same_v<std::remove_cvref_t<V>, std::nullptr_t>)
    Object(V&& v) : value_(std::forward<V>(v)) {}
    /// Any shared object other than Value's collections (which convert to Value).
    template <class T>
        requires(!std::is_base_of_v<Array, std::remove_const_t<T>> &&
                 !std::is_base_of_v<Dictionary, std::remove_const_t<T>>)
    Object(std::shared_ptr<T> p)
        : ptr_(std::const_pointer_cast<const void>(std::shared_ptr<const void>(p))),
          type_(p ? &typeid(std::remove_const_t<T>) : nullptr) {}
    template <class T>
        requires(std::is_base_of_v<Array, std::remove_const_t<T>> ||
                 std::is_base_of_v<Dictionary, std::remove_const_t<T>>)
    Object(std::shared_ptr<T> p) : value_(std::move(p)) {}

    /// nil: neither a non-null value nor an object.
    bool isNull() const { return !ptr_ && value_.isNull(); }
    bool isValue() const { return !ptr_; }
    /// The value (a null Value for objects and nil).
    const Value& value() const { return value_; }
    /// The object when it was made from a shared_ptr<T> with exactly this T; else null.
    template <class T>
    std::shared_ptr<T> as() const {
        if (!ptr_ || !type_ || *type_ != typeid(std::remove_const_t<T>)) return nullptr;
        return std::const_pointer_cast<T>(std::static_pointer_cast<const T>(ptr_));
    }
    /// Address of the object (null for values and nil).
    const void* identity() const { return ptr_.get(); }

    /// Values by value, objects by identity; nil equals nil.
    friend bool operator==(const Object& a, const Object& b) {
        if (a.ptr_ || b.ptr_) return a.ptr_ == b.ptr_;
        return a.value_ == b.value_;
    }

private:
    Value value_;
    std::shared_ptr<const void> ptr_;
    const std::type_info* type_ = nullptr;
};

}  // namespace zr::platform
