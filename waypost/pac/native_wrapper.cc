#include "waypost/pac/native_wrapper.h"

#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>
#include <jsfriendapi.h>

namespace waypost::pac {

bool WrapMethod(JSContext* cx, JS::HandleObject holder, JS::HandleId id, JSNative native, std::optional<int32_t> kind,
                Constructors constructors) {
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> found(cx);
  if (!JS_GetOwnPropertyDescriptorById(cx, holder, id, &found)) return false;
  if (found.isNothing() || !found->isDataDescriptor() || !found->value().isObject()) return true;
  JS::RootedObject method(cx, &found->value().toObject());
  if (!JS_ObjectIsFunction(method)) return true;
  if (constructors == Constructors::kLeave && JS::IsConstructor(method)) return true;
  uint16_t nargs = 0;
  JS::RootedFunction function(cx, JS_GetObjectFunction(method));
  if (function == nullptr || !JS_GetFunctionLength(cx, function, &nargs)) return false;
  // Named as the original is (String.prototype.trimLeft is "trimStart",
  // RegExp.prototype[Symbol.match] "[Symbol.match]"), by its key only where
  // the original has no name. The engine names a function by a string key
  // only, unchecked: a symbol key became a name pointing into the symbol,
  // which reading the name, and the collector, followed.
  JS::RootedId name(cx, id);
  if (JSString* own = JS_GetFunctionId(function)) {
    JS::RootedString own_name(cx, own);
    if (!JS_StringToId(cx, own_name, &name)) return false;
  }
  JSFunction* made = name.isString() ? js::NewFunctionByIdWithReserved(cx, native, nargs, 0, name)
                                     : js::NewFunctionWithReserved(cx, native, nargs, 0, nullptr);
  if (made == nullptr) return false;
  JS::RootedObject wrapper(cx, JS_GetFunctionObject(made));
  js::SetFunctionNativeReserved(wrapper, kWrappedOriginalSlot, found->value());
  if (kind) js::SetFunctionNativeReserved(wrapper, kWrappedKindSlot, JS::Int32Value(*kind));
  JS::Rooted<JS::PropertyDescriptor> descriptor(cx, *found);
  JS::RootedValue wrapper_value(cx, JS::ObjectValue(*wrapper));
  descriptor.setValue(wrapper_value);
  return JS_DefinePropertyById(cx, holder, id, descriptor);
}

}  // namespace waypost::pac
