#include "core/join_handle.h"

#include <boost/system/system_error.hpp>

namespace quorvil::core::detail {

void throw_aborted() { throw boost::system::system_error(boost::asio::error::operation_aborted); }

void record_task_end(TaskControl& control, std::exception_ptr error) {
  {
    std::lock_guard lock(control.mutex);
    if (!error) {
      control.end = TaskEnd::Completed;
    } else {
      try {
        std::rethrow_exception(error);
      } catch (const boost::system::system_error& e) {
        bool cancelled = e.code() == boost::asio::error::operation_aborted;
        control.end = cancelled && control.abort_requested.load() ? TaskEnd::Aborted : TaskEnd::Failed;
        control.failure = e.what();
      } catch (const std::exception& e) {
        control.end = TaskEnd::Failed;
        control.failure = e.what();
      } catch (...) {
        control.end = TaskEnd::Failed;
        control.failure = "unknown exception";
      }
    }
  }
  control.finished.set();
}

}  // namespace quorvil::core::detail
