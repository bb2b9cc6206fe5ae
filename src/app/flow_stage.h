#pragma once

namespace installer {

// The service a retry or a cancel addresses: the preflight until it is ready, then the download
// until the package is verified, then the install.
enum class FlowStage { Preflight, Download, Install };

}  // namespace installer
