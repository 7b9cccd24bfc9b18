// What is wrong with a request handed to the core: the field at fault and
// one line that says what is wrong with it. The core words its errors by
// field; the commands name the field by their option ("aql" is --aql), a
// page by its control.
#pragma once

#include <string>

namespace yieldsim::core {

struct FieldError {
  std::string field;    // the request's field at fault; "" for none in particular
  std::string message;  // one line without the field's name; "" for no error

  bool failed() const { return !message.empty(); }
};

}  // namespace yieldsim::core
