/*
 * Parses the server's command line into ServerOptions and assembles the running server. The
 * DevServerApp constructor works in a fixed order: catalog, certificates, startup faults, request
 * log, routes on two routers, four listeners, the info JSON, starting the listeners, and finally
 * the port file. The service router is shared by the main, mirror and http listeners. The control
 * router runs on its own listener without faults or logging. stop() signals the StopSignal that
 * all listeners share, and the destructor calls it.
 */
#include "devserver/devserver_app.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "devserver/content_catalog.h"
#include "devserver/control_routes.h"
#include "devserver/fault_plan.h"
#include "devserver/http_listener.h"
#include "devserver/remote_launch_service.h"
#include "devserver/request_log.h"
#include "devserver/router.h"
#include "devserver/service_routes.h"
#include "devserver/stop_signal.h"
#include "devserver/test_certificates.h"

namespace ZELK::DevServer {

namespace fs = std::filesystem;

const char* ServerOptions::usage() {
    return "usage: devserver --content DIR [--port-file FILE] [--state-dir DIR] [--cert-dir DIR]\n"
           "                 [--faults FILE] [--request-log FILE] [--port N] [--mirror-port N]\n"
           "                 [--http-port N] [--control-port N] [--idle-timeout SECONDS]\n"
           "                 [--transfer-timeout SECONDS] [--max-connections N]\n"
           "                 [--exit-with-parent PID]\n";
}

ServerOptions ServerOptions::parse(const std::vector<std::string>& args) {
    ServerOptions o;
    // The whole text must be consumed and the value must not exceed max. "12x" fails because only
    // two characters are used, and "70000" fails as a port.
    auto number = [](const std::string& name, const std::string& v, unsigned long max) {
        std::size_t used = 0;
        unsigned long n = 0;
        try {
            n = std::stoul(v, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != v.size() || n > max) {
            throw std::invalid_argument(name + " needs a number up to " + std::to_string(max) + ", not \"" + v + "\"");
        }
        return n;
    };
    auto port = [&](const std::string& name, const std::string& v) {
        return static_cast<unsigned short>(number(name, v, 65535));
    };
    // Accepts more than 0 and at most 86400 seconds, rounded to the nearest millisecond: "1.5"
    // gives 1500 ms and "0.0016" gives 2 ms. The negated test also rejects NaN.
    auto seconds = [](const std::string& name, const std::string& v) {
        std::size_t used = 0;
        double s = 0;
        try {
            s = std::stod(v, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != v.size() || !(s > 0 && s <= 86400)) {
            throw std::invalid_argument(name + " needs seconds, not \"" + v + "\"");
        }
        return std::chrono::milliseconds(static_cast<long long>(s * 1000 + 0.5));
    };
    // Every option takes a value, so i advances twice per pass. A repeated option keeps its last
    // value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (i + 1 >= args.size()) throw std::invalid_argument(name + " needs a value");
        const std::string& v = args[++i];
        if (name == "--content") o.content = v;
        else if (name == "--port-file") o.portFile = v;
        else if (name == "--state-dir") o.stateDir = v;
        else if (name == "--cert-dir") o.certDir = v;
        else if (name == "--faults") o.faultsFile = v;
        else if (name == "--request-log") o.requestLog = v;
        else if (name == "--port") o.mainPort = port(name, v);
        else if (name == "--mirror-port") o.mirrorPort = port(name, v);
        else if (name == "--http-port") o.httpPort = port(name, v);
        else if (name == "--control-port") o.controlPort = port(name, v);
        else if (name == "--idle-timeout") o.limits.idle = seconds(name, v);
        else if (name == "--transfer-timeout") o.limits.transfer = seconds(name, v);
        else if (name == "--max-connections") o.limits.maxConnections = number(name, v, 100000);
        else if (name == "--exit-with-parent") o.parentPid = static_cast<long>(number(name, v, 4194304));
        else throw std::invalid_argument("unknown option " + name);
    }
    // Only the content folder is required; every port left at 0 is passed to its listener as 0.
    if (o.content.empty()) throw std::invalid_argument("--content is required");
    return o;
}

// Members are destroyed in reverse order. The listeners, declared last, therefore go before the
// routers, log, faults, certificates and catalog they point to.
struct DevServerApp::Impl {
    ServerOptions options;
    StopSignal stop;
    std::unique_ptr<ContentCatalog> catalog;
    CertificateFiles certs;
    FaultPlan faults;
    std::unique_ptr<RequestLog> log;
    RemoteLaunchService remoteLaunch;
    Router services;
    Router control;
    std::vector<std::unique_ptr<HttpListener>> listeners;
    std::string infoText;
};

namespace {

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAtomically(const fs::path& file, const std::string& text) {
    fs::path tmp = file;
    tmp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, file);
}

}  // namespace

DevServerApp::DevServerApp(const ServerOptions& options) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.options = options;
    d.catalog = std::make_unique<ContentCatalog>(options.content);

    // With a certificate folder, the three fixed names must all be regular files. Otherwise
    // certificates are generated in the state folder: the given one, else the port file's folder,
    // else "devserver-<pid>" in the temp folder.
    if (!options.certDir.empty()) {
        d.certs = {options.certDir / "ca.pem", options.certDir / "server.pem", options.certDir / "server-key.pem"};
        for (const auto& f : {d.certs.caCertificate, d.certs.serverCertificate, d.certs.serverKey}) {
            if (!fs::is_regular_file(f)) throw std::runtime_error("certificate file " + f.string() + " is missing");
        }
    } else {
        fs::path state = options.stateDir;
        if (state.empty()) {
            state = options.portFile.empty() ? fs::temp_directory_path() / ("devserver-" + std::to_string(::getpid()))
                                             : fs::absolute(options.portFile).parent_path();
        }
        d.certs = makeTestCertificates(state);
    }
    // Errors from parsing the faults file are rethrown as runtime_error naming the file, matching
    // the header's promise.
    if (!options.faultsFile.empty()) {
        try {
            d.faults.replace(parseFaults(readText(options.faultsFile)));
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error("faults file " + options.faultsFile.string() + ": " + e.what());
        }
    }
    d.log = std::make_unique<RequestLog>(options.requestLog);

    addLauncherApiRoutes(d.services, *d.catalog);
    addFileRoutes(d.services, d.catalog->filesRoot());
    addCollectorRoutes(d.services);
    addProvisionRoutes(d.services, d.catalog->provisionRoot());
    addSdkPageRoutes(d.services);
    addPromotionPageRoutes(d.services);
    addMemberPageRoutes(d.services);
    d.remoteLaunch.addRestRoutes(d.services);
    // The callback reads infoText at request time. That text is set below before any listener
    // starts, so /info never answers an empty string.
    addControlRoutes(d.control, d.faults, *d.log, [this] { return impl_->infoText; });
    d.remoteLaunch.addControlRoutes(d.control);

    // Main and mirror get certificates and serve HTTPS; only main takes socket upgrades for remote
    // launch. The control listener gets no fault plan and no request log.
    d.listeners.push_back(std::make_unique<HttpListener>("main", options.mainPort, &d.certs, d.services, &d.faults,
                                                         d.log.get(), d.stop, options.limits));
    d.listeners.back()->setUpgradeHandler(d.remoteLaunch.socketHandler());
    d.listeners.push_back(std::make_unique<HttpListener>("mirror", options.mirrorPort, &d.certs, d.services,
                                                         &d.faults, d.log.get(), d.stop, options.limits));
    d.listeners.push_back(std::make_unique<HttpListener>("http", options.httpPort, nullptr, d.services, &d.faults,
                                                         d.log.get(), d.stop, options.limits));
    d.listeners.push_back(
        std::make_unique<HttpListener>("control", options.controlPort, nullptr, d.control, nullptr, nullptr, d.stop,
                                       options.limits));

    nlohmann::json info = {{"pid", ::getpid()},
                           {"ca", fs::absolute(d.certs.caCertificate).string()},
                           {"content", fs::absolute(options.content).string()},
                           {"requestLog", options.requestLog.empty() ? "" : fs::absolute(options.requestLog).string()}};
    for (const auto& l : d.listeners) {
        info[l->name()] = l->port();
        info[l->name() + "Url"] = l->scheme() + "://127.0.0.1:" + std::to_string(l->port());
    }
    d.infoText = info.dump(2);
    // Listeners start before the port file is written, so a waiting test that sees the file can
    // connect at once. A failure here throws before the file exists.
    for (const auto& l : d.listeners) l->start();
    if (!options.portFile.empty()) writeAtomically(options.portFile, d.infoText + "\n");
}

// Signals stop before the members are destroyed, so stalled or slow connections can end.
DevServerApp::~DevServerApp() { stop(); }

std::string DevServerApp::info() const { return impl_->infoText; }

void DevServerApp::stop() { impl_->stop.stop(); }

}  // namespace ZELK::DevServer
