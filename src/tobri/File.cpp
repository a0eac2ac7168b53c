#include "tobri/File.h"

#include "HostServicesAccess.h"

namespace tobri::vfs {

bool StatFile(const char* path, STAT_STRUCTURE* status) {
  HostServices* services = detail::Services();
  HostFileServices* files = detail::FileServices();
  if (files == nullptr || files->stat_file == nullptr) return false;
  return files->stat_file(services->host_handle, path, status);
}

CFile::~CFile() { Close(); }

bool CFile::OpenFile(const char* path, uint32_t flags) {
  Close();
  HostServices* services = detail::Services();
  HostFileServices* files = detail::FileServices();
  if (files == nullptr || files->open_file == nullptr) return false;
  file = files->open_file(services->host_handle, path, flags);
  return file != nullptr;
}

int64_t CFile::GetLength() {
  if (file == nullptr) return -1;
  HostServices* services = detail::Services();
  HostFileServices* files = detail::FileServices();
  if (files == nullptr || files->get_file_length == nullptr) return -1;
  return files->get_file_length(services->host_handle, file);
}

int32_t CFile::Read(void* buffer, uint32_t size) {
  if (file == nullptr) return -1;
  HostServices* services = detail::Services();
  HostFileServices* files = detail::FileServices();
  if (files == nullptr || files->read_file == nullptr) return -1;
  return files->read_file(services->host_handle, file, buffer, size);
}

void CFile::Close() {
  if (file == nullptr) return;
  void* held = file;
  file = nullptr;
  HostServices* services = detail::Services();
  HostFileServices* files = detail::FileServices();
  if (files != nullptr && files->close_file != nullptr) {
    files->close_file(services->host_handle, held);
  }
}

}  // namespace tobri::vfs
