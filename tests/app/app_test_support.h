// Temporary directories and files for the start-up tests.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// A fresh directory, made the current directory for the test; `program` stands for the
// program's own directory and `cwd` for where the user runs it.
class AppDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kivo_app_XXXXXX";
    root_ = std::filesystem::canonical(mkdtemp(pattern)).string();
    program = root_ + "/bin/";
    cwd = root_ + "/work";
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(cwd);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(cwd);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(root_);
  }
  static void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string program;  // with its trailing '/'
  std::string cwd;

 private:
  std::string root_;
  std::filesystem::path old_;
};
