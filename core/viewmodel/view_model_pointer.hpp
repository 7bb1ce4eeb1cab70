#pragma once
// A guarded pointer for the application view model and its parts.

#include <QObject>
#include <QPointer>

namespace ondara::core {

// A guarded pointer to the view model or one of its parts, null once the view model is destroyed:
// what QPointer is for other objects (QPointer cannot cast from QObject down through the parts'
// virtual base).
template <typename T>
class ViewModelPointer {
 public:
  ViewModelPointer() = default;
  ViewModelPointer(T* object) : object_(object), guard_(object) {}

  T* data() const { return guard_.isNull() ? nullptr : object_; }
  bool isNull() const { return guard_.isNull(); }
  operator T*() const { return data(); }
  T* operator->() const { return data(); }
  T& operator*() const { return *data(); }

 private:
  T* object_ = nullptr;
  QPointer<QObject> guard_;
};

class AppViewModel;

}  // namespace ondara::core

// QPointer of the view model itself is a ViewModelPointer, so that code guarding the view model
// as any other QObject (QCoro's connect among it) keeps working.
template <>
class QPointer<ondara::core::AppViewModel>
    : public ondara::core::ViewModelPointer<ondara::core::AppViewModel> {
 public:
  using ViewModelPointer::ViewModelPointer;
  QPointer() = default;
};
