/*
 * Shows a dialog for the user name and password of one numbered job and passes the answer to the
 * SANE session. askForCredentials() opens it if the job is still wanted. Each way of closing the
 * dialog runs through done(), which answers or declines the job, wipes both fields and lets Qt
 * close and delete the dialog. The session can also close it by withdrawing the job.
 */
#include "ui/CredentialsDialog.h"

#include "sane/SaneSession.h"
#include "scan/SecretWipe.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

namespace {

// The field's text shares its buffer with the copy handed out here: wiping
// the copy in place wipes the field's own characters before they are freed.
void wipeField(QLineEdit* field)
{
    const QString text = field->text();
    // constData() does not detach the shared copy. A capacity of 0 marks text without a buffer of
    // its own, which must not be written to.
    if (!text.isEmpty() && text.capacity() > 0)
        wipeSecret(const_cast<QChar*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    field->clear();
}

class CredentialsDialog : public QDialog {
public:
    CredentialsDialog(QWidget* parent, int job, const QString& resource)
        : QDialog(parent), job_(job), user_(new QLineEdit), password_(new QLineEdit), note_(new QLabel)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowModality(Qt::WindowModal);
        setWindowTitle(tr("User name and password"));
        setAccessibleName(tr("User name and password"));

        // The resource comes from the network: never interpreted as markup.
        auto* message = new QLabel(tr("\u201C%1\u201D asks for a user name and password.").arg(resource));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);

        const int longest = static_cast<int>(sane::CredentialsMailbox::longest);
        user_->setAccessibleName(tr("User name"));
        user_->setMaxLength(longest);
        password_->setAccessibleName(tr("Password"));
        password_->setEchoMode(QLineEdit::Password);
        password_->setMaxLength(longest);
        auto* fields = new QFormLayout;
        auto* userLabel = new QLabel(tr("User name"));
        userLabel->setBuddy(user_);
        fields->addRow(userLabel, user_);
        auto* passwordLabel = new QLabel(tr("Password"));
        passwordLabel->setBuddy(password_);
        fields->addRow(passwordLabel, password_);

        note_->setTextFormat(Qt::PlainText);
        note_->setWordWrap(true);
        note_->hide();

        auto* cancel = new QPushButton(tr("Cancel"));
        cancel->setAccessibleName(tr("Cancel"));
        // Buttons in a dialog are auto-default, so Enter would press Cancel while it has the
        // focus. With this off, Enter goes to OK.
        cancel->setAutoDefault(false);
        auto* ok = new QPushButton(tr("OK"));
        ok->setAccessibleName(tr("OK"));
        ok->setDefault(true);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        buttons->addWidget(ok);

        auto* layout = new QVBoxLayout(this);
        layout->addWidget(message);
        layout->addLayout(fields);
        layout->addWidget(note_);
        layout->addLayout(buttons);

        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        // Jobs numbered below oldestWanted are withdrawn: at 5, the dialog for job 4 closes and
        // one for job 5 stays. Naming the dialog as context ends the connection when the dialog is
        // deleted.
        connect(&sane::SaneSession::instance(), &sane::SaneSession::credentialsWithdrawn, this,
                [this](int oldestWanted) {
                    if (job_ < oldestWanted)
                        reject();
                });
    }

    // accept() and reject() both lead here, so Cancel, Escape, closing the window and a withdrawal
    // all decline the job.
    void done(int result) override
    {
        auto& session = sane::SaneSession::instance();
        if (result == Accepted) {
            if (!session.answerCredentials(job_, user_->text(), password_->text())) {
                note_->setText(tr("The user name or the password is too long."));
                note_->show();
                // Returning before QDialog::done() keeps the dialog open with both fields as
                // typed, so the person can shorten them.
                return;
            }
        } else {
            session.declineCredentials(job_);
        }
        // Must come before QDialog::done(), which closes the dialog and so has Qt delete it along
        // with its fields.
        wipeField(password_);
        wipeField(user_);
        QDialog::done(result);
    }

private:
    int job_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLabel* note_;
};

}

void askForCredentials(QWidget* anchor, int job, const QString& resource)
{
    // A request that was withdrawn while it travelled here asks nothing.
    if (!sane::SaneSession::instance().credentialsWanted(job))
        return;
    auto* dialog = new CredentialsDialog(anchor->window(), job, resource);
    dialog->open();
}

}
