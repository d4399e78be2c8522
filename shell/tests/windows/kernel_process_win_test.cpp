// Kernel supervision on Windows against real processes: the fixture program
// stands in for the interpreter (started as `<interpreter> -m tidewright`)
// and reports what it was started with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <deque>

#include "kernel_process.hpp"
#include "kernel_process_win.hpp"
#include "win_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tw::test::all_of;
using tw::test::Process;
using tw::test::Report;
using tw::test::utf8;

namespace {

// A kernel directory and a report file of the test's own; the fixture as
// the interpreter. Every kernel started is ended at the end.
class KernelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_dir_ = temp_.path() / L"kernel";
    fs::create_directories(kernel_dir_);
    report_ = temp_.path() / L"report.txt";
    env_.set(L"TIDEWRIGHT_PYTHON", tw::test::fixture_program());
    env_.set(L"TIDEWRIGHT_KERNEL_DIR", kernel_dir_.wstring());
    env_.set(L"TW_TEST_REPORT", report_.wstring());
    env_.set(L"TW_TEST_MODE", L"stay");
  }
  // Runs before the members are destroyed, so the kernels are killed before temp_ goes. A live
  // process keeps its working directory in use, and Windows refuses to remove such a directory.
  void TearDown() override {
    for (const Process& p : started_) p.kill();
  }

  // The fixture renames its finished report into place, so once the file exists it can be read at
  // once. When none appears the result is an empty report, and the checks that follow fail on
  // missing values.
  Report wait_report() {
    EXPECT_TRUE(tw::test::wait_until([&] { return fs::exists(report_); })) << "the fixture kernel wrote no report";
    return tw::test::read_report(report_).value_or(Report{});
  }
  // Puts the process on the list that TearDown kills, so call it as soon as an id is known, ahead
  // of any assertion that could leave the test early. The reference lasts as long as the fixture.
  const Process& track(DWORD pid) { return started_.emplace_back(Process::open(pid)); }

  // Declared first and so destroyed last, after the process handles and the environment settings
  // that refer to paths below it.
  tw::test::TempDir temp_;
  fs::path kernel_dir_, report_;
  tw::test::ScopedEnv env_;
  std::deque<Process> started_;  // references to its elements stay valid as it grows
};

// The value of a key that must occur exactly once. Otherwise it gives a text such as "0 values" or
// "2 values", which no expected value equals and which shows the count in the failure message.
std::string one(const Report& report, const std::string& key) {
  auto values = all_of(report, key);
  if (values.size() == 1) return values[0];
  return std::to_string(values.size()) + " values";
}

// The cast matters for UTF-8 text: its bytes above 0x7F are negative where char is signed, and
// std::toupper is undefined for those.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The values of every environment entry whose name matches, in any letter case.
std::vector<std::string> env_entries(const Report& report, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& entry : all_of(report, "env")) {
    // The search starts at index 1 because Windows keeps entries whose name itself begins with an
    // equals sign, such as "=C:=C:\work". There it finds index 3 and the name is "=C:", not an
    // empty string.
    const auto eq = entry.find('=', 1);
    // Duplicates are kept, so comparing the result with a one-element vector also shows that no
    // second spelling of the name was left in the block.
    if (upper(entry.substr(0, eq)) == upper(name)) values.push_back(entry.substr(eq + 1));
  }
  return values;
}

// Compares as text, without asking the file system: both paths are made absolute, normalised, put
// in upper case and stripped of trailing backslashes. "C:\T\kernel\" and "c:\t\KERNEL" are
// therefore the same, but a link and its target are not.
bool same_path(const fs::path& a, const fs::path& b) {
  std::wstring x = fs::absolute(a).lexically_normal().wstring(), y = fs::absolute(b).lexically_normal().wstring();
  for (auto* s : {&x, &y}) {
    std::transform(s->begin(), s->end(), s->begin(), [](wchar_t c) { return std::towupper(c); });
    while (!s->empty() && s->back() == L'\\') s->pop_back();
  }
  return x == y;
}

// A starter that records what it was asked to start and then starts it.
struct Recorded {
  std::wstring application, command_line;
  DWORD flags = 0;
  BOOL inherit = FALSE;
  std::string input, output, error;  // object names of the standard handles
  int calls = 0;
};

// The starter holds a reference to the record, so the record must outlive it. The arguments are
// noted before the real call, because CreateProcessW may write into the command line buffer and
// the caller may close its handles once the call returns. Result and last error reach the caller
// as CreateProcessW left them.
tw::shell::ProcessStarter recording(Recorded& into) {
  return [&into](LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process, LPSECURITY_ATTRIBUTES thread,
                 BOOL inherit, DWORD flags, LPVOID environment, LPCWSTR directory, LPSTARTUPINFOW startup,
                 LPPROCESS_INFORMATION info) {
    ++into.calls;
    into.application = application ? application : L"";
    into.command_line = command_line;
    into.flags = flags;
    into.inherit = inherit;
    into.input = tw::test::object_name(startup->hStdInput);
    into.output = tw::test::object_name(startup->hStdOutput);
    into.error = tw::test::object_name(startup->hStdError);
    return CreateProcessW(application, command_line, process, thread, inherit, flags, environment, directory, startup,
                          info);
  };
}

// Gets the expected name by opening the null device and asking for its object name, the same way
// the names of the standard handles are obtained, so the tests need no fixed spelling of it.
std::string null_device_name() {
  HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   0, nullptr);
  std::string name = tw::test::object_name(null_device);
  CloseHandle(null_device);
  return name;
}

// --- how the kernel is started ----------------------------------------------

struct InterpreterCase {
  const char* name;
  const wchar_t* interpreter;  // as TIDEWRIGHT_PYTHON names it; relative ones are under the test's bin directory
  const wchar_t* installed;    // where the fixture is copied, below the test's directory
  const wchar_t* kernel_dir;   // below the test's directory
  // When true, the test's bin directory goes on PATH and the interpreter stays a bare name, so the
  // start has to search for it.
  bool bin_on_path;
};

class KernelStart : public KernelFixture, public ::testing::WithParamInterface<InterpreterCase> {};

TEST_P(KernelStart, RunsTheModuleInTheKernelDirectoryWithTheThreeVariablesAndNothingElseInherited) {
  const InterpreterCase& c = GetParam();
  const fs::path installed = temp_.path() / c.installed;
  fs::create_directories(installed.parent_path());
  // A copy at a path of the case's own lets the reported "exe" prove which file was really
  // started, not merely that some fixture ran.
  ASSERT_TRUE(CopyFileW(tw::test::fixture_program().c_str(), installed.c_str(), FALSE));
  const fs::path kernel_dir = temp_.path() / c.kernel_dir;
  fs::create_directories(kernel_dir);
  const std::wstring interpreter = fs::path(c.interpreter).is_absolute() || c.bin_on_path
                                       ? std::wstring(c.interpreter)
                                       : (temp_.path() / c.interpreter).wstring();
  env_.set(L"TIDEWRIGHT_PYTHON", interpreter);
  env_.set(L"TIDEWRIGHT_KERNEL_DIR", kernel_dir.wstring());
  // The test's directory goes in front, so its copy is found before any Python installed on the
  // machine.
  if (c.bin_on_path) env_.set(L"PATH", (temp_.path() / L"bin").wstring() + L";" + *tw::test::env_value(L"PATH"));
  // Inherited values are replaced, whatever their letter case.
  env_.set(L"Tidewright_Gateway", L"0");
  // An unrelated variable must reach the kernel unchanged, including its characters outside ASCII.
  env_.set(L"TW_SHELL_MARKER", L"kept 张三");
  // An inheritable handle of the shell's that the kernel must not get.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));

  Recorded started;
  // The leading zeros show that the pairing code travels as text: passed as a number, "004213"
  // would arrive as "4213".
  auto child = tw::shell::spawn_kernel_using("004213", recording(started));
  ASSERT_TRUE(child.has_value());
  const Process& kernel = track(child->id());
  const Report report = wait_report();

  // The first argument is the interpreter as configured, not the file that the search found: for
  // the bare name it is "python", while "exe" ends in bin\python.exe.
  EXPECT_EQ(all_of(report, "arg"), (std::vector<std::string>{utf8(interpreter), "-m", "tidewright"}));
  EXPECT_TRUE(same_path(tw::test::widen(one(report, "exe")), installed)) << one(report, "exe");
  EXPECT_TRUE(same_path(tw::test::widen(one(report, "cwd")), kernel_dir)) << one(report, "cwd");
  EXPECT_EQ(env_entries(report, "TIDEWRIGHT_GATEWAY"), std::vector<std::string>{"1"});
  EXPECT_EQ(env_entries(report, "TIDEWRIGHT_NO_STDIO"), std::vector<std::string>{"1"});
  EXPECT_EQ(env_entries(report, "TIDEWRIGHT_PAIRING_CODE"), std::vector<std::string>{"004213"});
  EXPECT_EQ(env_entries(report, "TW_SHELL_MARKER"), std::vector<std::string>{"kept 张三"});
  const std::string null_name = null_device_name();
  EXPECT_EQ(one(report, "stdin"), null_name);
  EXPECT_EQ(one(report, "stdout"), null_name);
  EXPECT_EQ(one(report, "stderr"), null_name);
  EXPECT_NE(started.flags & CREATE_NO_WINDOW, 0u);
  // Windows ignores CREATE_NO_WINDOW when it is combined with either of these flags, so its
  // presence alone would not show that no console opens.
  EXPECT_EQ(started.flags & (CREATE_NEW_CONSOLE | DETACHED_PROCESS), 0u);

  // The pipe has no writer left once the shell closes its own end.
  CloseHandle(write_end);
  DWORD available = 0;
  // With a writer still open, peeking at the empty pipe would succeed with 0 bytes. It fails with
  // a broken pipe only when the last write handle is gone, so this failure shows that the running
  // kernel holds no copy.
  EXPECT_FALSE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE)) << "the kernel inherited the shell's pipe";
  CloseHandle(read_end);

  // The shell's own environment is as it was.
  EXPECT_FALSE(tw::test::env_value(L"TIDEWRIGHT_PAIRING_CODE").has_value());
  EXPECT_FALSE(tw::test::env_value(L"TIDEWRIGHT_NO_STDIO").has_value());
  // Windows looks names up without regard to case, so this reads the entry set above as
  // Tidewright_Gateway. It must still be "0" here although the kernel received "1".
  EXPECT_EQ(tw::test::env_value(L"TIDEWRIGHT_GATEWAY"), std::optional<std::wstring>(L"0"));
  // Gives the pipe check its meaning: a kernel that had already ended would have released an
  // inherited handle too.
  EXPECT_TRUE(kernel.alive());
}

INSTANTIATE_TEST_SUITE_P(
    Interpreters, KernelStart,
    ::testing::Values(
        InterpreterCase{"non_ascii_paths", L"解释器 目录\\python.exe", L"解释器 目录\\python.exe", L"内核 目录\\Ünïcode", false},
        InterpreterCase{"bare_name_searched_on_path", L"python", L"bin\\python.exe", L"kernel", true},
        InterpreterCase{"name_with_extension_searched_on_path", L"python.exe", L"bin\\python.exe", L"kernel", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct SpawnFailure {
  const char* name;
  std::optional<std::wstring> interpreter;  // below the test's directory when relative; nullopt keeps the fixture
  std::optional<std::wstring> kernel_dir;   // below the test's directory
  DWORD error;                              // the system error whose description ends the line
};

class SpawnFailures : public KernelFixture, public ::testing::WithParamInterface<SpawnFailure> {};

TEST_P(SpawnFailures, WriteTheStandardErrorLineAndGiveNoChild) {
  const SpawnFailure& c = GetParam();
  if (c.interpreter) {
    // Only a value with a backslash is placed below the test's directory. The empty value and the
    // bare name must reach the start code as they are, since joining them to a path would turn
    // them into different cases.
    const bool directory_part = c.interpreter->find(L'\\') != std::wstring::npos;
    env_.set(L"TIDEWRIGHT_PYTHON", directory_part ? (temp_.path() / *c.interpreter).wstring() : *c.interpreter);
  }
  if (c.kernel_dir) env_.set(L"TIDEWRIGHT_KERNEL_DIR", (temp_.path() / *c.kernel_dir).wstring());
  ::testing::internal::CaptureStderr();
  auto child = tw::shell::spawn_kernel("123456");
  std::string err = ::testing::internal::GetCapturedStderr();
  // A child that should not exist is still tracked before the checks, so a failing test does not
  // leave it running.
  if (child) track(child->id());
  err.erase(std::remove(err.begin(), err.end(), '\r'), err.end());
  EXPECT_FALSE(child.has_value());
  // Comparing the whole output also rules out extra lines. The description comes from the shell's
  // own function, so the test pins which error is reported and not how the system words it.
  EXPECT_EQ(err, "[tidewright] failed to spawn kernel: " + tw::shell::system_error_text(c.error) + "\n");
}

// Each case breaks one thing. The kernel directory made by SetUp exists in the missing-interpreter
// case, so only the file is absent, and the last case keeps the working fixture as interpreter, so
// the error can only concern the directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpawnFailures,
    ::testing::Values(SpawnFailure{"empty_interpreter", L"", std::nullopt, ERROR_FILE_NOT_FOUND},
                      SpawnFailure{"missing_interpreter", L"kernel\\missing.exe", std::nullopt, ERROR_FILE_NOT_FOUND},
                      SpawnFailure{"bare_name_not_on_path", L"tw-no-such-interpreter", std::nullopt,
                                   ERROR_FILE_NOT_FOUND},
                      SpawnFailure{"missing_kernel_directory", std::nullopt, L"no-such-dir", ERROR_DIRECTORY}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the kernel's tree at the shell's end -----------------------------------

struct ShellEnd {
  const char* name;
  const wchar_t* mode;  // the stand-in shell's: killed while it waits, or its final exit event
};

class KernelTree : public KernelFixture, public ::testing::WithParamInterface<ShellEnd> {};

TEST_P(KernelTree, EndsWithTheShellLeavingNeitherKernelNorChild) {
  env_.set(L"TW_TEST_MODE", L"tree");
  const Process& shell = started_.emplace_back(
      tw::test::start_program(tw::test::fixture_program(), std::wstring(L"shell ") + GetParam().mode));
  ASSERT_TRUE(shell.get());
  const Report report = wait_report();
  const Process& kernel = track(static_cast<DWORD>(std::stoul(one(report, "pid"))));
  const Process& child = track(static_cast<DWORD>(std::stoul(one(report, "child"))));
  EXPECT_EQ(env_entries(report, "TIDEWRIGHT_PAIRING_CODE"), std::vector<std::string>{"135790"});
  // Both must be seen alive before the shell ends. Otherwise processes that had ended by
  // themselves would pass for a tree that was cleaned up.
  ASSERT_TRUE(kernel.alive());
  ASSERT_TRUE(child.alive());

  // A killed shell gets to run no exit code, so the tree's end cannot depend on the exit event in
  // this case. In "exit" mode the fixture raises that event and ends by itself, so the test only
  // waits.
  if (std::wstring(GetParam().mode) == L"wait") shell.kill();
  EXPECT_TRUE(shell.ends_within(30s));
  EXPECT_TRUE(kernel.ends_within(30s)) << "the kernel outlived the shell";
  EXPECT_TRUE(child.ends_within(30s)) << "the kernel's child outlived the shell";
}

INSTANTIATE_TEST_SUITE_P(Ends, KernelTree,
                         ::testing::Values(ShellEnd{"shell_killed", L"wait"}, ShellEnd{"final_exit", L"exit"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KernelKill, RunsTaskkillOverTheTreeFromTheSystemDirectoryWithoutAWindow) {
  Recorded started;
  tw::shell::kill_process_tree_using(4242, recording(started));
  ASSERT_EQ(started.calls, 1);
  wchar_t system_dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system_dir, MAX_PATH);
  // Comparing the full path shows that the program is named by its system location and not left to
  // a search, which could find another taskkill.exe.
  EXPECT_TRUE(same_path(started.application, fs::path(std::wstring(system_dir, n)) / L"taskkill.exe"))
      << utf8(started.application);
  // /T extends the kill to the process's descendants and /F forces it; without /T the kernel's own
  // children would be left running.
  EXPECT_EQ(utf8(started.command_line), "taskkill /PID 4242 /T /F");
  EXPECT_NE(started.flags & CREATE_NO_WINDOW, 0u);
  EXPECT_EQ(started.flags & (CREATE_NEW_CONSOLE | DETACHED_PROCESS), 0u);
  EXPECT_EQ(started.output, null_device_name());
  EXPECT_EQ(started.error, null_device_name());
}

TEST(KernelKill, AFailedStartIsIgnoredAndNotReported) {
  int calls = 0;
  ::testing::internal::CaptureStderr();
  // Stands in for a CreateProcessW that fails: it accepts any arguments, sets the last error and
  // starts nothing. One call in total also shows that the failure is not retried.
  tw::shell::kill_process_tree_using(4242, [&](auto...) {
    ++calls;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(calls, 1);
}

TEST_F(KernelFixture, MovingAKernelChildReleasesTheOldHandleWithoutKillingItsKernel) {
  auto first = tw::shell::spawn_kernel("111111");
  ASSERT_TRUE(first.has_value());
  // Saved now because the child is moved from below, and the id is then needed to tell which
  // kernel the target holds.
  const DWORD first_id = first->id();
  const Process& first_kernel = track(first_id);
  auto second = tw::shell::spawn_kernel("222222");
  ASSERT_TRUE(second.has_value());
  const Process& second_kernel = track(second->id());

  *second = std::move(*first);
  EXPECT_EQ(second->id(), first_id);
  // The reference makes the next assignment a move onto itself, which must keep the handle and id
  // instead of releasing them first.
  auto& same = *second;
  *second = std::move(same);
  EXPECT_EQ(second->id(), first_id);
  first.reset();  // the moved-from child ends without touching the kernel
  // Waits half a second instead of looking once, since a killed process may take a moment to end.
  // Passing therefore always costs the full 500 ms.
  EXPECT_FALSE(second_kernel.ends_within(500ms)) << "releasing a handle killed its kernel";
  EXPECT_TRUE(first_kernel.alive());
}

// --- reading the environment ------------------------------------------------

struct EnvCase {
  const char* name;
  std::optional<std::wstring> value;  // nullopt: unset
  std::optional<std::string> read;    // nullopt: counts as unset
};

class KernelEnvironment : public ::testing::TestWithParam<EnvCase> {};

TEST_P(KernelEnvironment, IsReadAsUnicode) {
  tw::test::ScopedEnv env;
  // Empty and unset are separate cases: an empty variable must read as empty text, an unset one as
  // no value.
  if (GetParam().value) env.set(L"TW_TEST_TEXT", *GetParam().value);
  else env.unset(L"TW_TEST_TEXT");
  EXPECT_EQ(tw::shell::env_text("TW_TEST_TEXT"), GetParam().read);
}

// The two surrogate cases hold half of a UTF-16 pair, which has no valid UTF-8 form. The whole
// value then counts as unset; no replacement character is put in its place.
INSTANTIATE_TEST_SUITE_P(
    Values, KernelEnvironment,
    ::testing::Values(EnvCase{"non_ascii_path", L"C:\\Users\\张三\\内核", "C:\\Users\\张三\\内核"},
                      EnvCase{"empty_is_kept", L"", ""},
                      EnvCase{"longer_than_a_first_read", std::wstring(700, L'é'), [] {
                                std::string s;
                                // Appended as a string because é takes two bytes in UTF-8 and does
                                // not fit one char: 700 wide characters become 1400 bytes.
                                for (int i = 0; i < 700; ++i) s += "é";
                                return s;
                              }()},
                      EnvCase{"lone_high_surrogate", std::wstring(L"a") + wchar_t(0xD800) + L"b", std::nullopt},
                      EnvCase{"lone_low_surrogate", std::wstring(1, wchar_t(0xDC00)), std::nullopt},
                      EnvCase{"unset", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A relative default would name a different place depending on the directory the shell was started
// from.
TEST(KernelDefaults, AreAbsolutePaths) {
  EXPECT_TRUE(fs::path(tw::shell::default_python()).is_absolute());
  EXPECT_TRUE(fs::path(tw::shell::default_kernel_dir()).is_absolute());
}

}  // namespace
