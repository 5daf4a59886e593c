#include "smtp/smtp_client.h"

SmtpStateRecord SmtpState;
