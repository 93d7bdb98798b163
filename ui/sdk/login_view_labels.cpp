// The label rows of the log-in form and of the GDPR consent page, by UI
// language. Texts exactly as the screens show them, odd spellings and
// trailing blanks included.

#include "ui/sdk/login_view_labels.h"

#include "ui/sdk/label_rows.h"

namespace ZELK::UI {

namespace {

const LabelRows& loginRows() {
    static const LabelRows rows(
        loginLabelKeys(),
        {
            {"ko", {"이메일", "비밀번호", "로그인", "계정이 없으신가요?", "회원가입", "도움말", "이용약관", "개인정보 처리방침"}},
            {"ja", {"Eメール", "パスワード", "ログイン", "まだアカウントをお持ちではありませんか？", "会員登録", "ヘルプ", "利用規約", "個人情報の取り扱い"}},
            {"zh-hant", {"Email", "密碼", "登入", "還沒有帳號嗎？", "會員加入", "幫助", "使用條款", "個人資料處裡方針"}},
            {"zh", {"邮箱", "密码", "登录", "还没有账号？", "会员注册", "小贴士", "使用条款", "个人信息处理方针"}},
            {"ru", {"E-mail", "Пароль", "Вход", "Нет аккаунта?", "Регистрация", "Помощь", "Условия обслуживания",
             "Политика конфиденциальности"}},
            {"fr", {"Email", "Mot de passe", "Connexion", "Vous n'avez pas de compte ?", "S'inscrire", "Aide",
             "Conditions d'utilisation", "Politique de confidentialité"}},
            {"de", {"E-Mail", "Passwort", "Log In", "Du hast kein Konto?", "Registrieren", "Hiilfe",
             "Nutzungsbedingung", "Datenschutzerklärung"}},
            {"es", {"Correo electrónico", "Contraseña", "Iniciar sesión", "¿No tienes una cuenta?", "Registrar",
             "Ayuda", "Términos de servicio", "Divulgación de privacidad"}},
            {"pt", {"E-mail", "Senha", "Login", "Não possui uma conta?", "Inscrição", "Ajuda", "Termos de Serviço",
             "Divulgação de Privacidade"}},
            {"id", {"E-mail", "Password", "Login", "Belum punya akun?", "Daftar", "Bantuan", "Ketentuan Layanan",
             "Kebijakan Privasi"}},
            {"th", {"อีเมล", "รหัสผ่าน", "เข้าสู่ระบบ", "ไม่มีบัญชี?", "สมัคร", "ช่วยเหลือ", "เงื่อนไขการให้บริการ",
             "การเปิดเผยข้อมูลส่วนบุคคล"}},
            {"vi", {"E-mail", "Mật khẩu", "Đăng nhập", "Bạn chưa có tài khoản?", "Đăng ký ", "Trợ giúp ",
             "Điều khoản Dịch vụ", "Chính sách Quyền riêng tư"}},
            {"it", {"E-mail", "Password", "Log In", "Non hai un account?", "Registrazione", "Aiuto",
             "Termini di servizio", "Regolamento sulla privacy"}},
            {"tr", {"e-posta", "Şifre", "Giriş", "Hesabınız yok mu?", "Kaydol", "Yardım", "Kullanım koşulları",
             "Gizlilik Bildirimi"}},
            {"", {"E-mail", "Password", "Log In", "Don't have an account?", "Sign Up", "Help", "Terms of Service",
             "Privacy Disclosure"}},
        });
    return rows;
}

const LabelRows& gdprRows() {
    static const LabelRows rows(
        {"popup_title", "select_all_title", "terms", "privacy_policy", "select_all_detail"},
        {
            {"ko", {"Zelk 로그인", "전체 선택", "이용약관", "개인정보 처리방침", "아래 항목에 동의하지 않으면, 일부 기능이 제한될 수 있습니다."}},
            {"ja", {"Zelkログイン", "全体選択", "利用規約", "個人情報の取り扱い", "下の項目に同意しなかった場合、一部の機能が制限されることがあります。"}},
            {"zh-hant", {"Zelk登入", "全選", "使用條款", "個人資料處裡方針", "若您不同意以下選項，將有可能影響部分功能使用限制。"}},
            {"zh", {"登录Zelk", "选择全部", "使用条款", "个人信息处理方针", "若不同意下面选项，部分功能可能会被限制使用。"}},
            {"ru", {"Авторизация в Zelk", "Выбрать все", "Условия обслуживания", "Политика конфиденциальности",
             "В случае несогласия с пунктами ниже использование некоторых услуг может быть ограничено."}},
            {"fr", {"Connexion à Zelk", "Tout sélectionner", "Conditions d'utilisation",
             "Politique de confidentialité",
             "En n'acceptant pas cette rubrique, vous êtes susceptible de ne pas avoir accès à certaines fonctions."}},
            {"de", {"Zelk Log-in", "Alle auswählen", "Nutzungsbedingung", "Datenschutzerklärung",
             "Es ist möglich, dass du einen Teil des Inhalts nicht nutzen kannst, wenn du mit der folgenden Kategorie nicht einverstanden bist. "}},
            {"es", {"Iniciar Sesión en Zelk", "Seleccionar todos", "Términos de servicio",
             "Divulgación de privacidad",
             "Podrás ser restringido de disfrutar algo del contenido si no aceptas la siguiente categoría."}},
            {"pt", {"Login Zelk", "Selecionar todos", "Termos de Serviço", "Divulgação de Privacidade",
             "Você poderá ser impedido de desfrutar de parte do conteúdo do jogo se não concordar com a categoria abaixo."}},
            {"id", {"Login Zelk", "Pilih semua", "Ketentuan Layanan", "Kebijakan Privasi",
             "Beberapa fitur mungkin dibatasi jika kamu tidak menyetujui hal di bawah."}},
            {"th", {"เข้าสู่ระบบ Zelk", "เลือกทั้งหมด", "เงื่อนไขการให้บริการ", "การเปิดเผยข้อมูลส่วนบุคคล",
             "หากไม่ยอมรับหัวข้อด้านล่าง อาจเป็นการจำกัดการใช้งานฟังก์ชั่นบางส่วน"}},
            {"vi", {"Đăng nhập Zelk", "Chọn tất cả ", "Điều khoản Dịch vụ", "Chính sách Quyền riêng tư",
             "Bạn có thể bị hạn chế sử dụng một số chức năng nếu bạn không đồng ý với điều khoản bên dưới."}},
            {"it", {"Zelk Log-in", "Seleziona tutto", "Termini di servizio", "Regolamento sulla privacy",
             "Potresti non avere accesso a determinati contenuti se non sei d'accordo con la categoria qui sotto."}},
            {"tr", {"Zelk'a giriş yapın", "Hepsi'ni seç", "Kullanım koşulları", "Gizlilik Bildirimi",
             "Eğer alttaki kategoriyi reddederseniz bazı içeriklere erişiminiz engellenebilir."}},
            {"", {"Zelk Log-in", "Select all", "Terms of Service", "Privacy Disclosure",
             "By not agreeing to these, it may limit your continued enjoyment of our current features."}},
        });
    return rows;
}

}  // namespace

std::vector<std::string> loginLabelKeys() {
    return {"placeholder_email", "placeholder_password", "login", "need_account",
            "join", "help", "terms", "privacy_policy"};
}

std::vector<std::string> gdprLabelKeys() { return gdprRows().keys(); }

Core::ZELKJson makeLoginLabels(const std::string& language) { return loginRows().select(language); }

Core::ZELKJson makeGDPRLoginLabels(const std::string& language) { return gdprRows().select(language); }

}  // namespace ZELK::UI
