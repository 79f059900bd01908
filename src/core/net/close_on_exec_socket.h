// Sockets that no started program inherits. Asio opens and accepts sockets without
// close-on-exec and has no option for it, and a program started by a library while one is
// open (a web process of the window engine) would hold a listener or a connection of this one.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <boost/system/error_code.hpp>

namespace quorvil::core::net {

// Opens the closed `socket` (a socket or an acceptor) for `protocol`, close-on-exec from the
// start.
template <typename Socket>
boost::system::error_code open_close_on_exec(Socket& socket, const typename Socket::protocol_type& protocol) {
  const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) return {errno, boost::system::system_category()};
  boost::system::error_code ec;
  socket.assign(protocol, fd, ec);
  if (ec) ::close(fd);
  return ec;
}

// Marks a descriptor made without the flag (an accepted connection) close-on-exec.
inline boost::system::error_code mark_close_on_exec(int fd) {
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return {errno, boost::system::system_category()};
  return {};
}

}  // namespace quorvil::core::net
