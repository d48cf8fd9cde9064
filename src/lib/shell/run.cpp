/*
 * Runs start-up: builds the application state, the shell's services and the configuration, then
 * hands them to run_application together with a command handler bound to the state and a thread
 * pool. Every failure, before or while the window runs, prints a line to standard error and gives
 * exit code 101. When the window closes normally nothing returns, because run_application ends the
 * process.
 */
#include "shell/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_router.h"
#include "http/app_state.h"
#include "shell/dialog_service.h"

namespace quillfern {
namespace {

constexpr int startup_failure = 101;
constexpr size_t config_thread_stack = 8 * 1024 * 1024;

int report(const std::string& text) {
  std::cerr << text << std::endl;
  return startup_failure;
}

// On failure the thread prints the error and ends the whole process with 101, so on a normal
// return the caller's optional always holds a value.
void* build_config(void* out) {
  auto config = shell::build_app_config();
  if (!config) {
    std::cerr << config.error() << "\nthe generated application configuration failed while it was being created"
              << std::endl;
    _exit(startup_failure);
  }
  *static_cast<std::optional<shell::AppConfig>*>(out) = std::move(config).value();
  return nullptr;
}

// The configuration is built on a thread of its own with a large stack, and waited for.
Outcome<shell::AppConfig> build_config_on_own_thread() {
  std::optional<shell::AppConfig> config;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, config_thread_stack);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, build_config, &config);
  pthread_attr_destroy(&attributes);
  // No thread was started, so the empty optional is never read.
  if (error != 0) return Failure{std::string("unable to create thread with 8MiB stack: ") + std::strerror(error)};
  pthread_setname_np(thread, "app-config");
  pthread_join(thread, nullptr);
  // After the join, config holds a value, because build_config either fills it or exits the
  // process.
  return std::move(*config);
}

}  // namespace

int run(shell::Automation automation) {
  auto state = make_app_state();
  if (!state) return report("failed to build HTTP client: " + state.error());

  std::vector<std::unique_ptr<shell::ShellService>> services;
  services.push_back(shell::make_dialog_service());
  // The file-system service is left out: the page calls none of its commands.

  auto config = build_config_on_own_thread();
  if (!config) return report(config.error());

  GrowingThreadPool runtime(command_worker_threads);
  // The handler owns the state and borrows the pool, which lives in this frame for as long as
  // run_application runs.
  auto commands = [state = std::move(state.value()), &runtime](Invocation invocation) {
    return command_router(std::move(invocation), state, runtime);
  };
  const Failure failure = shell::run_application(config.value(), automation, std::move(services), commands);
  // run_application returns only with a failure, so reaching this line always means exit code 101.
  return report("error while running the application: " + failure.text);
}

}  // namespace quillfern
