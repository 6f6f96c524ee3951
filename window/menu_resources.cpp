#include "window/menu_resources.h"

namespace zor {
namespace {

// Both resources come from one description, so they keep the same structure and numbers;
// an entry may belong to one language only.
enum class Only { both, english, chinese };

struct Item {
  const char* english;
  const char* chinese;
  int command = 0;
  std::vector<Item> items;
  Only only = Only::both;
};

Item cmd(const char* english, const char* chinese, int command, Only only = Only::both) {
  return Item{english, chinese, command, {}, only};
}
Item popup(const char* english, const char* chinese, std::vector<Item> items) {
  return Item{english, chinese, 0, std::move(items), Only::both};
}
Item separator() { return Item{"", "", 0, {}, Only::both}; }

std::vector<Item> fileMenu() {
  return {
      cmd("New File(&N)\tCtrl+N", "新建文件(&N)\tCtrl+N", command::fileNew),
      cmd("Open Test(&O)...\tCtrl+O", "打开测试(&O)...\tCtrl+O", command::openTest),
      cmd("Set Parameter(&P)", "设置参数(&P)", 32771),
      separator(),
      cmd("Print(&P)...\tCtrl+P", "打印(&P)...\tCtrl+P", command::print),
      cmd("Print Preview(&V)", "打印预览(&V)", command::printPreview),
      cmd("Print Set(&R)...", "打印设置(&R)...", command::printSetup),
      separator(),
      cmd("Report Output(&G)", "报告输出(&G)", 32801),
      cmd("Edit result(&E)\tCtrl+E", "编辑结果(&E)\tCtrl+E", 40000),
      cmd("Save result to Bridge Database(&D)", "", command::saveToBridgeDatabase, Only::english),
      cmd("Output UFF Format File", "输出UFF格式文件", 32838),
      cmd("Import UFF Format File", "导入UFF格式文件", 33997),
      cmd("Copy Picture(&C)\tCtrl+C", "图形复制(&C)\tCtrl+C", command::copyPicture),
      cmd("Save Picture(&B)...\tCtrl+B", "位图存盘(&B)\tCtrl+B", command::savePicture),
      separator(),
      cmd("Load Menu(&L)\tCtrl+L", "加载菜单(&L)\tCtrl+L", 32792),
      cmd("Exit Menu(&M)\tCtrl+M", "退出菜单(&M)\tCtrl+M", 32791),
      separator(),
      popup("Simulating", "仿真",
            {popup("Beam", "梁",
                   {cmd("Producing Data(&P)", "产生数据(&P)", 32970),
                    cmd("Compare Result(&C)", "比较结果(&C)", 32971)}),
             popup("Plate", "板",
                   {cmd("Producing Data(&P)", "产生数据(&P)", 32972),
                    cmd("Compare Result(&C)", "比较结果(&C)", 32973)})}),
      separator(),
      cmd("Exit(&X)", "退出(&X)", command::exitHost),
  };
}

std::vector<Item> modalFitMenu() {
  return {
      popup("Frequency Method(&F)", "频域法(&F)",
            {cmd("Set Order(&O)...", "设定阶数(&O)...", 32776),
             cmd("Increase Order(&I)", "增加阶数(&I)", 32777),
             cmd("Decrease Order(&D)", "减少阶数(&D)", 32778), separator(),
             cmd("Peak Picking     (&1)", "峰值拾取法     (&1)", 32780),
             cmd("Circle Fit     (&2)", "圆拟合法     (&2)", 32781),
             cmd("Rational Fraction     (&3)", "有理分式法     (&3)", 32782),
             cmd("Global Rational Fraction     (&4)", "整体有理分式法     (&4)", 32783),
             cmd("Complex Exponential     (&5)", "复指数法     (&5)", 32784),
             cmd("Frequency Least Squares     (&6)", "频域最小二乘法     (&6)", 32786),
             cmd("PolyLSCF*     (&7)", "PolyLSCF*     (&7)", 32986)}),
      popup("Time Method(&T)", "时域法(&T)",
            {cmd("Ibrahim Time Domain(&1)", "ITD法(&1)", 32921),
             cmd("Least Squares Complex Exponential(&2)", "最小二乘复指数法(&2)", 32922),
             cmd("Eigensystem Realization(&3)", "特征系统实现法(&3)", 32923),
             cmd("Stochastic Subspace(&4)", "随机子空间法(&4)", 32924),
             cmd("Time Method Parameters(&P)...", "时域法参数(&P)...", 32926)}),
      separator(),
      cmd("Stabilization Diagram(&D)", "稳定图(&D)", 32976),
      cmd("Mode Indicator(&I)", "模态指示函数(&I)", 32978),
      cmd("Modal Result List(&L)", "模态结果列表(&L)", 32985),
      cmd("FRF Synthesis(&S)", "频响函数综合(&S)", 33991),
      cmd("Auto and Opt.(&Y)", "自动分析和优化(&Y)", command::autoAndOptimization),
      cmd("Modal Assurance Criterion(&M)", "模态置信准则(&M)", 33996),
  };
}

std::vector<Item> mimoMenu() {
  return {
      cmd("MIMO Settings(&S)...", "MIMO设置(&S)...", 32958),
      popup(
          "FRF(&F)", "频响函数(&F)",
          {cmd("H1 Estimate(&1)", "H1估计(&1)", 32960), cmd("H2 Estimate(&2)", "H2估计(&2)", 32963),
           cmd("Hv Estimate(&V)", "Hv估计(&V)", 32984),
           cmd("Multiple Coherence(&M)", "重相干函数(&M)", 32961),
           cmd("View MIMO FRF(&W)", "查看MIMO频响函数(&W)", 32962)}),
      popup("Modal Fit(&N)", "模态拟合(&N)",
            {cmd("Poly-reference LSCE(&1)", "多参考点最小二乘复指数法(&1)", 32964),
             cmd("Poly-reference Frequency Method(&2)", "多参考点频域法(&2)", 32965),
             cmd("Poly-reference PolyLSCF(&3)", "多参考点PolyLSCF(&3)", 32975),
             cmd("Stabilization Diagram(&D)", "稳定图(&D)", 32967),
             cmd("Participation Factors(&P)", "模态参与因子(&P)", 32974),
             cmd("MIMO Result List(&L)", "MIMO模态结果列表(&L)", 33992)}),
      popup("Simulating(&S)", "仿真(&S)",
            {cmd("Producing Data(&P)", "产生数据(&P)", 32968),
             cmd("Compare Result(&C)", "比较结果(&C)", 32969)}),
  };
}

std::vector<Item> menuBar() {
  return {
      popup("File(&F)", "文件(&F)", fileMenu()),
      popup("FRF Calculation(&C)", "频响函数计算(&C)",
            {cmd("FRF from Time Series(&F)", "由时间序列计算频响函数(&F)", 32980),
             cmd("Auto and Cross Spectra(&S)", "自谱和互谱(&S)", 32981),
             cmd("Calculation Parameters(&P)...", "计算参数(&P)...", 32979),
             cmd("Coherence(&C)", "相干函数(&C)", 32982),
             cmd("View FRF(&V)", "查看频响函数(&V)", 32983)}),
      popup("Construct Structure(&S)", "构造结构(&S)",
            {cmd("Structure Geometry(&G)", "结构几何(&G)", 32773)}),
      popup("Modal Fit(&N)", "模态拟合(&N)", modalFitMenu()),
      popup("Vector Scaling(&E)", "振型归一(&E)",
            {cmd("Unit Modal Mass(&M)", "单位模态质量(&M)", 32788),
             cmd("Maximum Component(&X)", "最大分量归一(&X)", 32789),
             cmd("Reference Point(&R)", "参考点归一(&R)", 32919)}),
      popup("Verify(&X)", "验证(&X)",
            {cmd("MAC Matrix(&M)", "MAC矩阵(&M)", 32800),
             cmd("Mode Complexity(&C)", "模态复杂性(&C)", 32785)}),
      popup("MIMO(&M)", "MIMO(&M)", mimoMenu()),
      cmd("Animation(&A)", "动画(&A)", 32790),
      cmd("&ODS", "&ODS", 32987),
      cmd("Pure Modal(&P)", "纯模态(&P)", 42775),
      popup("View(&V)", "视图(&V)",
            {cmd("Toolbar(&T)", "工具栏(&T)", command::viewToolbar),
             cmd("Status Bar(&S)", "状态栏(&S)", command::viewStatusBar),
             cmd("Graph Color(&C)", "图形颜色(&C)", 32793)}),
      popup("Window(&W)", "窗口(&W)",
            {cmd("Cascade(&C)", "层叠(&C)", command::windowCascade),
             cmd("Tile(&T)", "平铺(&T)", command::windowTile),
             cmd("Arrange Icons(&A)", "排列图标(&A)", command::windowArrangeIcons)}),
      popup("Help(&H)", "帮助(&H)",
            {cmd("Help Topics(&H)", "帮助主题(&H)", command::helpTopics),
             cmd("About(&A)...", "关于(&A)...", command::about)}),
  };
}

std::vector<MenuEntry> resourceOf(const std::vector<Item>& items, bool english) {
  std::vector<MenuEntry> entries;
  for (const Item& item : items) {
    if ((english && item.only == Only::chinese) || (!english && item.only == Only::english))
      continue;
    MenuEntry entry;
    entry.text = english ? item.english : item.chinese;
    entry.command = item.command;
    entry.items = resourceOf(item.items, english);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

const std::vector<MenuEntry>* menuResource(int resource) {
  static const std::vector<MenuEntry> english = resourceOf(menuBar(), true);
  static const std::vector<MenuEntry> chinese = resourceOf(menuBar(), false);
  if (resource == englishMenuResource) return &english;
  if (resource == chineseMenuResource) return &chinese;
  return nullptr;
}

}  // namespace zor
