// Messages that end a run, in the style of the system's own: Shift-JIS, saying what
// failed and which file, port or name.
#ifndef MESSAGES_H
#define MESSAGES_H

constexpr char kMsgPortMissing[] = " Port ｢%s｣ が見つかりません\n";
constexpr char kMsgPortNoAccess[] =
    " Port ｢%s｣ を開く権限がありません (デバイスを持つグループ、ふつうは dialout に入ってください)\n";
constexpr char kMsgPortInUse[] = " Port ｢%s｣ は他のプログラムが使用中です (port in use)\n";
constexpr char kMsgPortNotSerial[] = " Port ｢%s｣ はシリアルポートではありません\n";
constexpr char kMsgPortRefused[] = " Port ｢%s｣ を設定できません\n";
constexpr char kMsgPortOther[] = " Port ｢%s｣ が開けません (%s)\n";
// Every form a port value takes (-p or MU_PORT), as the messages about one name them.
#define MU_PORT_FORMS "(1～9、COM1～COM9、ttyUSB0 のような名前か /dev/... のデバイス名)"
constexpr char kMsgPortNumber[] = " Port ｢%s｣ は指定できません " MU_PORT_FORMS "\n";
constexpr char kMsgTraceFile[] = " MU_TRACE のファイル ｢%s｣ に書き込めません (%s)\n";
constexpr char kMsgPortPathTooLong[] = " Port ｢%s｣ の名前が長すぎます (255バイトまで)\n";
constexpr char kMsgPortSettingBad[] = " MU_PORT ｢%s｣ はポートを指していません " MU_PORT_FORMS "\n";
constexpr char kMsgTimeoutSettingBad[] = " MU_TIMEOUT_MS ｢%s｣ は使えません (1～2147483647 のミリ秒)\n";

constexpr char kMsgNoDevNull[] = " /dev/null が開けません\n";

// The port, then its speed in bits per second.
constexpr char kMsgNoAnswer[] =
    "\n ZAURUS から応答がありません: Port ｢%s｣, %ldbps"
    "\n ケーブル、ZAURUS がパソコンリンクになっているか、通信速度 (-s) を確かめてください (タイムアウト)\n";
constexpr char kMsgSendStuck[] = "\n 通信ポートが送信できません (タイムアウト)\n";
constexpr char kMsgEscape[] = "\n ESC キーで中断しました\n";
constexpr char kMsgSignal[] = "\n 中断しました\n";
constexpr char kMsgLineGone[] = "\n 通信ポートとの接続が切れました\n";
constexpr char kMsgRefused[] = "\n ZAURUS がブロックを受け付けません (16回)\n";
constexpr char kMsgShortBlock[] = "\n ZAURUS から不正なブロックを受信しました (長さ %u)\n";
constexpr char kMsgNotOnHandheld[] =
    "\n ZAURUS のファイル ｢%s｣ を受信できません (ファイルがないか、拒否されました)\n";
constexpr char kMsgNotTaken[] = "\n ZAURUS がファイル ｢%s｣ を受け取りませんでした\n";
constexpr char kMsgDamagedReply[] = "\n ZAURUS からの受信データが壊れています (チェックサム不一致)\n";

constexpr char kMsgTooManyNames[] = " ファイル名が多すぎます (256個まで)\n";
constexpr char kMsgNameTooLong[] = " ファイル名 ｢%s｣ が長すぎます (ドライブ名を含めて127バイトまで)\n";
constexpr char kMsgNameNotCp932[] = " ファイル名 ｢%s｣ は Shift-JIS (CP932) に変換できません\n";
// The name, then the locale's codeset.
constexpr char kMsgNameNotLocal[] = " ファイル名 ｢%s｣ は %s に変換できません\n";
constexpr char kMsgCopyKept[] = " 受信したファイルは ｢%s｣ に残してあります\n";
constexpr char kMsgDiskFull[] = " ディスクに空きがありません\n";
constexpr char kMsgOldFileKept[] = " 元のファイルが ｢%s｣ に残っています (削除できません)\n";
constexpr char kMsgListPathTooLong[] = " File ｢%s｣ の名前が長すぎます (255バイトまで)\n";

#endif
