// The program's command line: help, version and usage errors without a display, the
// toolkit's own options left to it.
#include <QtTest>

#include <QProcess>

#include "app/ProgramOptions.h"

using Kind = ProgramOptions::Parsed::Kind;
// Lets the Kind column below travel through QVariant in addColumn and QFETCH; the macro has to
// stand at global scope, ahead of both.
Q_DECLARE_METATYPE(Kind)

class TestOptions : public QObject {
    Q_OBJECT

private slots:
    void parsed_data();
    void parsed();
    void withoutDisplay_data();
    void withoutDisplay();
    void noArgumentsGoForTheWindow();
};

void TestOptions::parsed_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("none") << QStringList{} << Kind::Run << "";
    QTest::newRow("--help") << QStringList{"--help"} << Kind::Help << "";
    QTest::newRow("-h") << QStringList{"-h"} << Kind::Help << "";
    QTest::newRow("--version") << QStringList{"--version"} << Kind::Version << "";
    // Help is expected although --version comes first, so the parser can't settle on the first
    // such option it meets.
    QTest::newRow("help wins") << QStringList{"--version", "--help"} << Kind::Help << "";
    QTest::newRow("-style") << QStringList{"-style", "Fusion"} << Kind::Run << "";
    QTest::newRow("--style=") << QStringList{"--style=Fusion"} << Kind::Run << "";
    QTest::newRow("-platform, -display")
        << QStringList{"-platform", "xcb", "-display", ":1"} << Kind::Run << "";
    QTest::newRow("-reverse") << QStringList{"-reverse"} << Kind::Run << "";
    QTest::newRow("Qt option, then --version")
        << QStringList{"-platform", "offscreen", "--version"} << Kind::Version << "";
    // -qwindowtitle takes the next argument as its value, so --help is a title here and the
    // program runs.
    QTest::newRow("a value that looks like ours")
        << QStringList{"-qwindowtitle", "--help"} << Kind::Run << "";
    QTest::newRow("unknown") << QStringList{"--bogus"} << Kind::UsageError
                             << "unknown option '--bogus'";
    // A help request doesn't end the parsing: the bad option after it turns the result into a
    // usage error.
    QTest::newRow("unknown after help")
        << QStringList{"--help", "-x"} << Kind::UsageError << "unknown option '-x'";
    // -reverse is a flag, so the form with "=1" matches no option, and the message quotes the
    // argument whole.
    QTest::newRow("flag given a value")
        << QStringList{"-reverse=1"} << Kind::UsageError << "unknown option '-reverse=1'";
    QTest::newRow("value missing")
        << QStringList{"-style"} << Kind::UsageError << "option '-style' needs a value";
    QTest::newRow("argument") << QStringList{"notes.txt"} << Kind::UsageError
                              << "unexpected argument 'notes.txt'";
    // A dash with nothing after it counts as an argument, not as an option with an empty name.
    QTest::newRow("lone dash") << QStringList{"-"} << Kind::UsageError << "unexpected argument '-'";
}

void TestOptions::parsed()
{
    QFETCH(QStringList, args);
    QFETCH(Kind, kind);
    QFETCH(QString, error);
    // Only the arguments go in, without a program name in front; the "none" row passes an empty
    // vector.
    std::vector<std::string> argv;
    for (const QString &a : args)
        argv.push_back(a.toStdString());
    const ProgramOptions::Parsed p = ProgramOptions::parse(argv);
    QCOMPARE(p.kind, kind);
    QCOMPARE(QString::fromStdString(p.error), error);
}

namespace {

// The program with the X11 platform and no display to reach.
struct Run {
    // Stays -1 when the program doesn't finish, which matches none of the statuses expected in the
    // data rows.
    int status = -1;
    QByteArray out;
    QByteArray err;
    bool crashed = false;
};

// Runs the built program to its end and collects its exit and both streams. TOLVANE_BINARY_DIR
// must name the build directory; unset, the path would begin at /app.
Run runTool(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Overrides a platform the test itself may run under: with offscreen inherited, a window would
    // open without a display and the tests would prove nothing.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("TOLVANE_BINARY_DIR") + QStringLiteral("/app/tolvane"), args);
    Run r;
    // A failed start or a run beyond 60 seconds gives back the defaults: status -1, no output, not
    // crashed. QProcess kills a program still running when it is destroyed.
    if (!p.waitForFinished(60000))
        return r;
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

void TestOptions::withoutDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    // The expected text comes from the same function the program can print from, so this row
    // checks stream, status and completeness, not the wording.
    QTest::newRow("--help") << QStringList{"--help"} << 0
                            << QByteArray(ProgramOptions::helpText().c_str()) << QByteArray();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("tolvane 1.0\n")
                               << QByteArray();
    QTest::newRow("--version after -display") << QStringList{"-display", ":99", "--version"} << 0
                                              << QByteArray("tolvane 1.0\n") << QByteArray();
    // A usage error leaves standard output empty: message, usage and hint all go to standard
    // error, with status 2.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QByteArray()
                                    << QByteArray("tolvane: unknown option '--bogus'\n" +
                                                  QByteArray(ProgramOptions::usageText().c_str()) +
                                                  "Try 'tolvane --help' for more information.\n");
}

void TestOptions::withoutDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Run r = runTool(args);
    // A display sought would have ended it with the platform's abort and its message.
    QVERIFY(!r.crashed);
    QCOMPARE(r.err, err);
    QCOMPARE(r.out, out);
    QCOMPARE(r.status, status);
}

// Without options the program makes its window: here it finds no display to show it on.
void TestOptions::noArgumentsGoForTheWindow()
{
    const Run r = runTool({});
    // Either ending will do, an abort or a plain failure. A timeout's -1 passes here too, but its
    // empty error text fails the next check.
    QVERIFY(r.crashed || r.status != 0);
    QVERIFY2(r.err.contains("xcb"), r.err.constData());
    QVERIFY(r.out.isEmpty());
}

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
