#pragma once
// Every text the launcher itself shows the player, in one place: its message boxes and
// the game window's one message. The windows' other texts come from the edition's
// configuration, and the sockets failure from the string table (res/launcher.rc). Keep
// them exact: players and support know them by heart.

namespace app {

// Start-up: the package and the configuration read from it.
namespace package_text {
inline const char16_t* const kStartupCaption = u"启动失败";
inline const char16_t* const kMappingFailed = u"CreateMapFile fail";
inline const char16_t* const kNothingAppended = u"没有附加配置文件,请打包配置文件";
inline const char16_t* const kOpenZipFailed = u"OpenZip失败";
inline const char16_t* const kConfigMissing = u"读取ini文件失败";
inline const char16_t* const kImageMissing = u"读取图片失败";
}  // namespace package_text

// The configuration: a document that does not parse (under the start-up caption), and a
// numbered section count that does not read.
namespace config_text {
inline const char16_t* const kParseFailed = u"装载ini文件失败";
inline const char16_t* const kLenError = u"len error";
inline const char16_t* const kLoadFail = u"load fail";
}  // namespace config_text

// Shell integration: the browser emulation's registry steps.
namespace shell_text {
inline const char16_t* const kNoIeVersion = u"无法判断IE版本信息";
inline const char16_t* const kOpenFailed = u"Failed to open registry!";
inline const char16_t* const kWriteFailed = u"Write the registry failed!";
inline const char16_t* const kErrorCaption = u"Error";
}  // namespace shell_text

// The application: a game parameter document without a resource base.
namespace app_text {
inline const char16_t* const kNoCdnAddress = u"cdn address is nill";
}  // namespace app_text

// The game window: a script call too long for the bridge.
namespace game_text {
inline const char16_t* const kCallTooLong = u"Call Param too long";
}  // namespace game_text

}  // namespace app
